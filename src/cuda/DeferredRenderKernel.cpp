#include "cuda/DeferredRenderKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "assets/MaterialDescription.h"
#include "cuda/CommonDefs.h"
#include "cuda/DirectLight.h"
#include "cuda/ToneCurve.h"
#include "device/Avx2Code.h"
#include "device/FastMath.h"
#include "device/KernelInstructionSet.h"

using namespace device;

namespace {

constexpr float kSkyLightFactor = 3.0f;
constexpr float kMinimumDepthWeight = 0.05f;

RayCastTexel fetchHalfResolution(int hx, int hy, int halfWidth, int halfHeight) {
    if (hx < 0 || hy < 0 || hx >= halfWidth || hy >= halfHeight) return kOutsideRayCastTexel;
    return tex2D(gt_rayCastResults, float(hx) + 0.5f, float(hy) + 0.5f);
}

// The tone curve is monotonic, so a channel's output byte is the number of byte
// thresholds it reaches; thresholds[b] is the least value whose byte is b. The
// kernel finds it by the bits of c: positive floats order as their bits, so the
// cells are runs of 2^kShift neighbouring floats, 128 to an octave, from a
// power of two at or below the first threshold to one above the last. A cell's
// word holds its first value's byte in the low eight bits and the next
// threshold's upper 24 bits above them; c passes that threshold when its own
// upper bits are greater, and only when they are equal does the threshold
// itself decide. No logarithm or exponential per channel, and the same bytes as
// the curve.
struct ToneMapTable {
    static constexpr int kShift = 16;
    float thresholds[257];
    int32_t firstBits = 0;           // the first cell's first value
    float first = 0.0f, end = 0.0f;  // the cells cover [first, end)
    std::vector<int32_t> words;

    ToneMapTable() {
        thresholds[0] = -INFINITY;
        for (int b = 1; b < 256; ++b) thresholds[b] = leastValueReaching(b);
        thresholds[256] = INFINITY;
        first = std::exp2(std::floor(std::log2(thresholds[1])));
        end = first;
        while (!(end > thresholds[255])) end *= 2.0f;
        firstBits = floatAsInt(first);
        const int32_t cells = (floatAsInt(end) - firstBits) >> kShift;
        words.resize(size_t(cells));
        for (int32_t cell = 0; cell < cells; ++cell) {
            const int32_t bits = firstBits + (cell << kShift);
            const int byte = byteBySearch(intAsFloat(bits));
            words[size_t(cell)] = (floatAsInt(thresholds[byte + 1]) & ~0xFF) | byte;
            assert(byteBySearch(intAsFloat(bits + (1 << kShift) - 1)) - byte <= 1 && "two thresholds in one cell");
        }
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
};

const ToneMapTable& toneMapTable() {
    static const ToneMapTable table;
    return table;
}

// The glow factor of every material (0 for those that do not glow), read from
// the material table when a launch starts, so that a lane finds its own with
// one load.
float g_glowOfMaterial[kMaterialCount];

void readGlowFactors() {
    const MaterialDescription* table = g_materials;
    for (unsigned m = 0; m < kMaterialCount; ++m)
        g_glowOfMaterial[m] = table && table[m].type == MaterialType::Glowing ? table[m].phongExponent : 0.0f;
}

// Whether both surfaces hold every pixel of row y, so a group can address them
// directly; otherwise its pixels go through the surface calls, which report the fault.
bool rowAddressable(int y, int width) {
    return y < g_geometry0SurfRef.height && y < g_resultSurfRef.height &&
           g_geometry0SurfRef.widthBytes >= width * 16 && g_resultSurfRef.widthBytes >= width * 4 &&
           g_geometry0SurfRef.base && g_resultSurfRef.base;
}

// The kernel one pixel at a time, at the build's baseline.
namespace portable {
#include "device/LanesOfOne.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/DeferredRenderKernel.inl"
}  // namespace portable

}  // namespace

// The kernel eight pixels at a time, run only where the processor has AVX2.
PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {
#include "device/LanesOfEight.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/DeferredRenderKernel.inl"
}  // namespace avx2
}  // namespace

void toneMappedBytesOfEight(const float c[8], unsigned char bytes[8]) {
    uint32_t out[8];
    avx2::storeWords(out, avx2::toneMappedBytes(toneMapTable(), avx2::loadFloats(c)));
    for (int lane = 0; lane < 8; ++lane) bytes[lane] = static_cast<unsigned char>(out[lane]);
}
PYRELLE_AVX2_CODE_END

unsigned char toneMappedByte(float c) {
    return static_cast<unsigned char>(portable::toneMappedBytes(toneMapTable(), c));
}

float toneMapChannel(float c) { return tonecurve::displayValue(c, fastPow); }

cudaError launchDeferredRenderKernel(int width, int height) {
    readGlowFactors();
    // One thread per image row; blocks of eight rows. An empty image is refused.
    dim3 grid(width > 0 ? 1u : 0u, (unsigned(height) + 7) / 8, 1);
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2)
        return launch(grid, dim3(1, 8, 1), [](const ThreadContext& t) { avx2::shadeRow(t.globalY()); });
    return launch(grid, dim3(1, 8, 1), [](const ThreadContext& t) { portable::shadeRow(t.globalY()); });
}
