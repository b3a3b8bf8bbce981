#pragma once
// The temporal mode's spatial filter: an edge-stopping wavelet filter over the
// accumulated float light, guided by each texel's variance. Two prepare
// launches turn the current history into the filter's guide (normal, world
// position, texel footprint) and its input light (colour, luminance and the
// variance of the mean: from the accumulated moments where the history is long
// enough, from the neighbours' spread where it is young). Each of kIterations
// launches then sums a 3 x 3 tap pattern whose spacing doubles every time (1,
// 2, 4, ... texels), every tap weighed by how well its normal, its plane and
// its luminance agree with the centre's; the luminance tolerance is a few
// standard deviations of the centre's noise (its variance, carried through the
// passes), so a texel whose mean has
// converged keeps its detail and a noisy one is smoothed. The last launch
// writes the colour bytes of the first ray-cast buffer, which the deferred
// pass reads.
//
// Everything is kept in planes of one float per traced texel, and an
// iteration walks runs of a row tap by tap, so its inner loops read
// neighbouring floats and need no branches.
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
// Texels an iteration's thread filters along a row.
constexpr int kRunLength = 64;
}  // namespace variance_filter

// The planes, tracedColumns x tracedRows floats each, rows without padding.
// A texel without light (sky, no history) has inverse footprint and normal 0,
// so no tap weighs it.
struct VarianceFilterPlanes {
    float* normal[3] = {nullptr, nullptr, nullptr};
    float* position[3] = {nullptr, nullptr, nullptr};
    float* inverseFootprint = nullptr;
    // Red, green, blue, luminance and variance; the iterations alternate
    // between the two sets.
    float* light[2][5] = {};
};
constexpr int kVarianceFilterPlaneCount = 7 + 2 * 5;

// Device symbol, set by the host.
extern VarianceFilterPlanes g_varianceFilterPlanes;

// The prepare launches for texel (hx, hy), and one iteration over the run of
// kRunLength texels of row hy that starts at column run * kRunLength.
void varianceFilterGuideTexel(int hx, int hy);
void varianceFilterInputTexel(int hx, int hy);
void varianceFilterIterateRun(int iteration, int run, int hy);

// The prepare launches and every iteration; the last writes the colour bytes.
device::cudaError launchVarianceGuidedFilterKernel(int width, int height);
