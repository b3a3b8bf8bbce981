#pragma once
// The temporal mode's spatial filter: an edge-stopping wavelet filter over the
// accumulated float light, guided by each texel's variance. The accumulation
// lays out, for each texel it writes, the filter's guide (normal, world position, texel footprint) and its input light
// (colour, luminance and the variance of the mean, from the accumulated
// moments where the history is long enough). The filter's first launch gives
// the young histories their variance, from the neighbours' spread; each of
// kIterations launches then sums a 3 x 3 tap pattern whose spacing doubles every time (1,
// 2, 4, ... texels), every tap weighed by how well its normal, its plane and
// its luminance agree with the centre's; the luminance tolerance is a few
// standard deviations of the centre's noise (its variance, carried through the
// passes), so a texel whose mean has
// converged keeps its detail and a noisy one is smoothed. The last launch
// writes the colour bytes of the first ray-cast buffer, which the deferred
// pass reads.
//
// Everything is kept in planes of one float per traced texel, and an
// iteration filters groups of neighbouring texels of a row at once (eight
// where AVX2 runs), tap after tap, with no branches: each row has a margin of
// texels without light either side, so every tap lies in memory and weighs
// nothing outside the grid.
#include <cstddef>
#include <cstdint>

#include "device/Runtime.h"

namespace variance_filter {
// Launches after the prepare launches: tap spacings 1, 2, 4, 8, 16 texels.
constexpr int kIterations = 4;
// Histories shorter than this take their variance from the neighbours: the
// accumulated moments of so few frames say little.
constexpr float kMomentsLength = 4.0f;
// Their neighbours' spread counts this many times over, divided by the
// history's length: at one frame a texel holds too few samples to tell detail
// from noise, so the filter should smooth it as far as the planes allow.
// Measured at three still poses after one frame: SSIM 0.72-0.79 with the
// spread as it is, 0.81-0.92 at 4 times, 0.81-0.94 at 16, no better at 64.
constexpr float kYoungVarianceScale = 16.0f;
// Luminance tolerance, in standard deviations of the centre's noise. Measured
// at the same poses: 2 kept too much noise after 8 frames (SSIM 0.80-0.83
// against 0.91-0.95), 8 blurred pose 0's detail after 128 (0.956 against 0.970).
constexpr float kLuminanceSigma = 4.0f;
// Normals must agree to about this power of their cosine.
constexpr int kNormalPowerSquarings = 6;  // cosine^64
// A tap's distance from the centre's plane, in texel footprints per texel of
// offset, at which its weight has fallen to 1 / e.
constexpr float kPlaneSigma = 1.0f;
// A traced texel spans about this fraction of its distance (two pixels of the
// 1280-wide image at the demo's field of view).
constexpr float kTexelFootprintOfDistance = 0.0036f;
// The planes of a set of light.
enum LightPlane { kRed, kGreen, kBlue, kLuminance, kVariance };
// Texels an iteration's thread filters along a row.
constexpr int kRunLength = 64;
// Texels without light either side of each plane row: the widest tap spacing,
// rounded up to whole groups of eight.
constexpr int kRowMargin = 8;
static_assert(kRowMargin >= 1 << (kIterations - 1), "every tap of a row lies in its margins");
}  // namespace variance_filter

// The planes, tracedRows rows of `stride` floats each; texel (x, y) of a plane
// is at plane[y * stride + x], and x runs from -kRowMargin to stride -
// kRowMargin - 1. A texel without light (sky, no history, the margins, the
// columns past the grid) has inverse footprint and normal 0, so no tap weighs
// it; the margins stay 0.
struct VarianceFilterPlanes {
    int stride = 0;
    float* normal[3] = {nullptr, nullptr, nullptr};
    float* position[3] = {nullptr, nullptr, nullptr};
    float* inverseFootprint = nullptr;
    // Red, green, blue, luminance and variance: the filter's input, then two
    // sets the iterations alternate between, so the input outlives a filter.
    float* light[3][5] = {};
};
constexpr int kVarianceFilterLightSets = 3;
constexpr int kVarianceFilterPlaneCount = 7 + kVarianceFilterLightSets * 5;
// The light sets an iteration reads and writes.
constexpr int inputSetOf(int iteration) { return iteration == 0 ? 0 : 2 - (iteration & 1); }
constexpr int outputSetOf(int iteration) { return 1 + (iteration & 1); }

// Floats from one plane row to the next: the columns rounded up to whole groups
// of eight, with the margins either side.
int varianceFilterRowStride(int columns);
// Floats of one plane, margins included; the planes' buffer must be set to 0
// before its first use.
size_t varianceFilterPlaneFloats(int columns, int rows);
// The planes in one buffer of kVarianceFilterPlaneCount planes.
VarianceFilterPlanes varianceFilterPlanesIn(float* buffer, int columns, int rows);

// Device symbol, set by the host.
extern VarianceFilterPlanes g_varianceFilterPlanes;

// The young-variance launch and one iteration, each over the run of
// kRunLength texels of row hy that starts at column run * kRunLength.
void varianceFilterYoungVarianceRun(int run, int hy);
void varianceFilterIterateRun(int iteration, int run, int hy);

// The young-variance launch and every iteration, over the planes the
// accumulation laid out; the last writes the colour bytes.
device::cudaError launchVarianceGuidedFilterKernel(int width, int height);
