#include "cuda/RayTraceKernel.h"

#include "assets/MaterialDescription.h"
#include "cuda/CommonDefs.h"

using namespace device;

namespace {

constexpr float kDepthCodeFactor = 655.36f;
constexpr float kMacroDepthScale = 100.0f;

RayCastTexel* rayCastTexelAt(RayCastTexel* buffer, uint64_t pitch, int x, int y) {
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) + pitch * uint64_t(y)) + x;
}

bool isMacroMaterial(int materialIndex) {
    return unsigned(materialIndex) < kMaterialCount && g_materials[materialIndex].type == MaterialType::Macro;
}

}  // namespace

uint16_t rayCastDepthCode(float depth, bool macroMaterial) {
    float code = depth * (macroMaterial ? kMacroDepthScale : 1.0f) * kDepthCodeFactor;
    if (!(code >= 0.0f)) return 0;
    if (code >= 65535.0f) return 65535;
    return uint16_t(code);
}

void rayTraceBlock(int bx, int by) {
    const int x = 2 * bx, y = 2 * by;
    if (x >= int(g_uniforms->width) || y >= int(g_uniforms->height)) return;
    GeometryTexel texel = surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
    float4 P;
    int materialIndex;
    float3 N;
    float D;
    unpackGeomData(texel, x, y, &P, &materialIndex, &N, nullptr, &D);

    RayCastTexel out;
    out.x = texel.y & 0x00FFFFFFu;  // the G-buffer's normal bytes
    out.y = uint32_t(rayCastDepthCode(D, isMacroMaterial(materialIndex))) << 16;
    // Indirect light is traced here through the scene's two-level hierarchy,
    // K cosine-distributed rays per block; until the tracer lands the indirect
    // term is black, so the image shows direct light and glow only.
    *rayCastTexelAt(gd_rayCastResults1, gd_rayCastResults1_pitch, bx, by) = out;
}

cudaError launchRayTraceKernel(int width, int height) {
    dim3 block(16, 8, 1);
    dim3 grid((unsigned(width / 2) + 15) / 16, (unsigned(height / 2) + 7) / 8, 1);
    return launch(grid, block, [](const ThreadContext& t) { rayTraceBlock(t.globalX(), t.globalY()); });
}
