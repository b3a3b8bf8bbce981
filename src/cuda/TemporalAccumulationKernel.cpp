/*
 * Runs the accumulation over the traced texels of a frame and offers two single-texel helpers, one
 * that stores a colour and one that reprojects a point. The row code is included twice, over lanes
 * of one and lanes of eight, and each thread picks its copy by the active instruction set. The
 * launch reads and writes through the device symbols, so these must be published before it starts.
 */
#include "cuda/TemporalAccumulationKernel.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "cuda/VarianceGuidedFilterKernel.h"
#include "device/Avx2Code.h"
#include "device/KernelInstructionSet.h"

using namespace device;

const TemporalUniforms* g_temporalUniforms = nullptr;
float4* gd_indirectSamples = nullptr;
uint32_t g_samplesSpanFrames = 0;
const TemporalHistoryTexel* gd_temporalHistoryPrevious = nullptr;
TemporalHistoryTexel* gd_temporalHistoryCurrent = nullptr;

namespace {

RayCastTexel* rayCastTexelAt(int x, int y) {
    // The pitch counts bytes, so the row step is taken on a byte pointer; x then counts whole
    // texels.
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(gd_rayCastResults1) +
                                           gd_rayCastResults1_pitch * uint64_t(y)) +
           x;
}

// The nearest byte: the accumulated light is a mean, and truncating it would
// darken every texel by half a step on average.
uint32_t nearestByte(float byteUnits) {
    // NaN fails the first comparison and gives 0. Stopping at 254.5 keeps the sum below 256, which
    // would no longer fit a byte; 127.6 becomes 128.1 and then 128.
    return uint32_t(byteUnits > 0.0f ? (byteUnits < 254.5f ? byteUnits + 0.5f : 255.0f) : 0.0f);
}
uint32_t colourByte(float unit) { return nearestByte(unit * 255.0f); }

void writeColourBytes(RayCastTexel* target, uint32_t red, uint32_t green, uint32_t blue) {
    *target = texel::withColourOf(*target, texel::makeRayCastTexel(0, red, green, blue, 0));
}

inline int smallerOf(int a, int b) { return a < b ? a : b; }

namespace portable {
#include "device/LanesOfOne.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/VarianceFilterInput.inl"
#include "cuda/TemporalAccumulationRows.inl"
}  // namespace portable

}  // namespace

PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {
#include "device/LanesOfEight.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/VarianceFilterInput.inl"
#include "cuda/TemporalAccumulationRows.inl"
}  // namespace avx2
}  // namespace
PYRELLE_AVX2_CODE_END

void writeIndirectColour(int hx, int hy, const float colour[3]) {
    writeColourBytes(rayCastTexelAt(hx, hy), colourByte(colour[0]), colourByte(colour[1]), colourByte(colour[2]));
}

bool previousTexelPosition(const TemporalUniforms& u, float x, float y, float z, float* hx, float* hy) {
    const portable::PreviousPosition p = portable::previousPosition(u, {x, y, z});
    // The outputs stay untouched when the point is not ahead of that camera.
    if (!p.ahead) return false;
    *hx = p.x;
    *hy = p.y;
    return true;
}

void temporalAccumulateRun(int run, int hy) {
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2)
        avx2::accumulateRun(run, hy);
    else
        portable::accumulateRun(run, hy);
}

cudaError launchTemporalAccumulationKernel(int width, int height) {
    // One thread per run of a row; eight rows a block.
    const dim3 block(1, 8, 1);
    // Both divisions round up: 100 columns give (100 + 63) / 64 = 2 runs, and 9 rows give 2
    // blocks, so threads also start for rows past the last one.
    const dim3 grid((unsigned(tracedColumns(width)) + unsigned(kAccumulationRunLength) - 1) /
                        unsigned(kAccumulationRunLength),
                    (unsigned(tracedRows(height)) + 7) / 8, 1);
    return launch(grid, block, [](const ThreadContext& t) { temporalAccumulateRun(t.globalX(), t.globalY()); });
}
