#include "cuda/DeferredRenderKernel.h"

#include <cassert>

#include "assets/MaterialDescription.h"
#include "cuda/CommonDefs.h"
#include "cuda/DirectLight.h"
#include "device/FastMath.h"

using namespace device;

namespace {

constexpr float kSkyLightFactor = 3.0f;
constexpr float kMinimumDepthWeight = 0.05f;

RayCastTexel fetchHalfResolution(int hx, int hy, int halfWidth, int halfHeight) {
    if (hx < 0 || hy < 0 || hx >= halfWidth || hy >= halfHeight) return kOutsideRayCastTexel;
    return tex2D(gt_rayCastResults, float(hx) + 0.5f, float(hy) + 0.5f);
}

// One tap's share of the upsampling: its weight and weighted colour bytes.
// Normals are dotted as signed bytes; one scale turns the sum into N · Nk.
struct TapSum {
    float weight = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;  // in byte units

    void add(const RayCastTexel& tap, int nx, int ny, int nz, float D) {
        int dot = nx * int(int8_t(tap.x)) + ny * int(int8_t(tap.x >> 8)) + nz * int(int8_t(tap.x >> 16));
        if (dot <= 0) return;
        float closeness = 1.0f - std::fabs(float(tap.y >> 16) * (100.0f / 65536.0f) - D);
        if (closeness < kMinimumDepthWeight) closeness = kMinimumDepthWeight;
        float w = float(dot) * (1.0f / (127.0f * 127.0f)) * closeness;
        weight += w;
        red += w * float(tap.x >> 24);
        green += w * float(tap.y & 0xFFu);
        blue += w * float((tap.y >> 8) & 0xFFu);
    }
};

// Joint bilateral upsampling from five half-resolution taps, weighted by how
// alike their normals and depths are to the pixel's. False when every tap
// weighs nothing: the indirect term is then undefined.
bool upsampleIndirect(int x, int y, uint32_t normalWord, float D, float3* indirect) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int hx = x / 2, hy = y / 2;
    const int nx = int8_t(normalWord), ny = int8_t(normalWord >> 8), nz = int8_t(normalWord >> 16);
    TapSum sum;
    const TextureBinding& bound = gt_rayCastResults.bound;
    if (hx >= 1 && hy >= 1 && hx + 1 < halfWidth && hy + 1 < halfHeight && hx + 1 < bound.width &&
        hy + 1 < bound.height) {
        // All five taps inside: read the three rows of the bound buffer directly.
        const RayCastTexel* row = reinterpret_cast<const RayCastTexel*>(bound.base + hy * bound.pitch) + hx;
        const RayCastTexel* above = reinterpret_cast<const RayCastTexel*>(bound.base + (hy + 1) * bound.pitch) + hx;
        const RayCastTexel* below = reinterpret_cast<const RayCastTexel*>(bound.base + (hy - 1) * bound.pitch) + hx;
        sum.add(row[0], nx, ny, nz, D);
        sum.add(row[1], nx, ny, nz, D);
        sum.add(*above, nx, ny, nz, D);
        sum.add(row[-1], nx, ny, nz, D);
        sum.add(*below, nx, ny, nz, D);
    } else {
        const int offsets[5][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (const auto& offset : offsets)
            sum.add(fetchHalfResolution(hx + offset[0], hy + offset[1], halfWidth, halfHeight), nx, ny, nz, D);
    }
    if (!(sum.weight > 0.0f)) return false;
    float inverse = 1.0f / (sum.weight * 255.0f);
    *indirect = make_float3(sum.red * inverse, sum.green * inverse, sum.blue * inverse);
    return true;
}

// Direct light and glow of a surface of material m with albedo c at P.
float3 directTerm(unsigned m, const float4& P, const float3& N, const float3& c) {
    if (m == kSkyMaterialIndex) return make_float3(kSkyLightFactor * c.x, kSkyLightFactor * c.y, kSkyLightFactor * c.z);
    // Outside the table, or no table uploaded yet (a frame before the materials
    // went to the device): the invalid material, magenta.
    const MaterialDescription* table = g_materials;
    if (m >= kMaterialCount || !table) return make_float3(1.0f, 0.0f, 1.0f);
    float3 L = directlight::lightSurface(P, N, c, true);
    const MaterialDescription& material = table[m];
    if (material.type == MaterialType::Glowing) {
        L.x += c.x * material.phongExponent;
        L.y += c.y * material.phongExponent;
        L.z += c.z * material.phongExponent;
    }
    return L;
}

// The tone curve is monotonic, so a channel's output byte is the number of byte
// thresholds it reaches; thresholds[b] is the least value whose byte is b. A
// table over √c, fine enough to hold at most one threshold per cell, gives the
// byte at the cell's start, and one comparison finishes it: no logarithm or
// exponential per channel, and the same bytes as the curve itself.
struct ToneMapTable {
    static constexpr int kCells = 1024;
    static constexpr float kCellsPerRoot = 512.0f;  // cells cover √c in [0, 2), c in [0, 4)
    float thresholds[257];
    unsigned char byteAtCell[kCells];

    ToneMapTable() {
        thresholds[0] = -INFINITY;
        for (int b = 1; b < 256; ++b) thresholds[b] = leastValueReaching(b);
        thresholds[256] = INFINITY;
        for (int cell = 0; cell < kCells; ++cell) {
            float root = float(cell) / kCellsPerRoot;
            byteAtCell[cell] = byteBySearch(root * root);
        }
#ifndef NDEBUG
        for (int cell = 0; cell + 1 < kCells; ++cell) {
            float root = float(cell + 1) / kCellsPerRoot;
            assert(byteBySearch(root * root) - byteAtCell[cell] <= 1 && "two thresholds in one cell");
        }
#endif
    }

    static int byteOf(float c) { return int(saturate(toneMapChannel(c)) * 255.0f); }

    static float leastValueReaching(int b) {
        float below = 0.0f, above = 16.0f;  // byteOf(16) is 255
        for (int i = 0; i < 60; ++i) {
            float middle = 0.5f * (below + above);
            if (middle == below || middle == above) break;
            (byteOf(middle) >= b ? above : below) = middle;
        }
        return above;
    }

    unsigned char byteBySearch(float c) const {
        int index = 0;
        for (int step = 128; step > 0; step >>= 1)  // index + step never passes 255
            if (c >= thresholds[index + step]) index += step;
        return static_cast<unsigned char>(index);
    }

    unsigned char byteFor(float c) const {
        if (!(c > 0.0f)) return 0;  // NaN too
        float cellPosition = std::sqrt(c) * kCellsPerRoot;
        if (!(cellPosition < float(kCells))) return 255;
        int byte = byteAtCell[int(cellPosition)];
        byte += c >= thresholds[byte + 1];  // a cell holds at most one threshold
        return static_cast<unsigned char>(byte);
    }
};

const ToneMapTable& toneMapTable() {
    static const ToneMapTable table;
    return table;
}

}  // namespace

unsigned char toneMappedByte(float c) { return toneMapTable().byteFor(c); }

float toneMapChannel(float c) {
    float e1 = c > 0.0f ? fastPow(c, 2.2f) : 0.0f;
    float e2 = 0.5f * e1;
    float t = e2 * (1.0f + e2 / 12.25f) / (1.0f + e2);
    float q = 0.7f * t + 0.2f * std::sqrt(e2);
    return q > 0.0f ? fastPow(q, 1.0f / 2.2f) : 0.0f;
}

void deferredRenderPixel(int x, int y) {
    if (x >= int(g_uniforms->width) || y >= int(g_uniforms->height)) return;
    GeometryTexel texel = surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
    float4 P;
    int materialIndex;
    float3 N, c;
    float D;
    unpackGeomData(texel, x, y, &P, &materialIndex, &N, &c, &D);

    float3 indirect;
    if (!upsampleIndirect(x, y, texel.y, D, &indirect)) {
        // An undefined indirect term ends as black once clamped.
        surf2Dwrite(make_uchar4(0, 0, 0, 0), g_resultSurfRef, x * 4, y);
        return;
    }
    float3 L = directTerm(unsigned(materialIndex), P, N, c);
    float3 C = make_float3(indirect.x * c.x + L.x, indirect.y * c.y + L.y, indirect.z * c.z + L.z);
    const ToneMapTable& toneMap = toneMapTable();
    surf2Dwrite(make_uchar4(toneMap.byteFor(C.x), toneMap.byteFor(C.y), toneMap.byteFor(C.z), 0), g_resultSurfRef,
                x * 4, y);
}

cudaError launchDeferredRenderKernel(int width, int height) {
    dim3 block(16, 8, 1);
    dim3 grid((unsigned(width) + 15) / 16, (unsigned(height) + 7) / 8, 1);
    return launch(grid, block, [](const ThreadContext& t) { deferredRenderPixel(t.globalX(), t.globalY()); });
}
