#include "cuda/IndirectLightFilterKernel.h"

#include "cuda/CommonDefs.h"

using namespace device;

namespace {

constexpr uint32_t kColourBytesOfWord0 = 0xFF000000u;
constexpr uint32_t kColourBytesOfWord1 = 0x0000FFFFu;

RayCastTexel* texelAt(RayCastTexel* buffer, int x, int y) {
    // Both buffers are addressed with the second buffer's pitch: they are made
    // with the same row width.
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) +
                                           gd_rayCastResults2_pitch * uint64_t(y)) + x;
}

// Copies the source texel through: the smoothing joins here as a 9 x 9 joint
// bilateral filter over normals and depths.
void filterTexel(int pass, int x, int y) {
    RayCastTexel source = tex2D(gt_rayCastResults, float(x) + 0.5f, float(y) + 0.5f);
    if (pass == 0) {
        *texelAt(gd_rayCastResults2, x, y) = source;
        return;
    }
    RayCastTexel* target = texelAt(gd_rayCastResults1, x, y);
    target->x = (target->x & ~kColourBytesOfWord0) | (source.x & kColourBytesOfWord0);
    target->y = (target->y & ~kColourBytesOfWord1) | (source.y & kColourBytesOfWord1);
}

}  // namespace

cudaError launchIndirectLightFilterKernel(int pass, int width, int height) {
    dim3 block(8, 16, 1);
    dim3 grid((unsigned(width / 2) + 7) / 8, (unsigned(height / 2) + 31) / 32, 1);
    return launch(grid, block, [pass](const ThreadContext& t) {
        const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
        const int x = t.globalX();
        const int y0 = int(t.blockIdx.y) * 32 + 2 * int(t.threadIdx.y);
        if (x >= halfWidth) return;
        for (int y = y0; y < y0 + 2 && y < halfHeight; ++y) filterTexel(pass, x, y);
    });
}
