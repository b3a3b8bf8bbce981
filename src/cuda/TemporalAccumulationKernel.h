#pragma once
// Temporal reuse of the half-resolution indirect light. After the ray tracer
// has written this frame's mean of N samples per traced texel, the
// accumulation launch reprojects each texel's surface point into the previous
// frame, keeps the history found there where the previous frame saw the same
// surface (same plane, same facing), and blends the new samples in with weight
// max(1 / length, alphaMin) (1 / length alone once everything has stood still).
// It writes the accumulated light into the colour bytes of the first ray-cast
// buffer, which the two filter passes then smooth. The detail launches keep
// both passes' light for texels with a short history; for the others they mix
// the first pass's light (half the reach) towards the accumulated light where
// the difference between them is larger than the accumulation's own noise:
// converged texels keep their detail, noisy ones keep the filter. Blocks of 16 x 8 threads, one
// thread per traced texel.
#include <cstdint>

#include "cuda/CommonDefs.h"
#include "device/Runtime.h"

// One texel of accumulated indirect light, 48 bytes. Rows of tracedColumns(W)
// texels, no padding.
struct TemporalHistoryTexel {
    float colour[3] = {0.0f, 0.0f, 0.0f};  // accumulated mean, unclamped
    float luminanceMoment2 = 0.0f;          // accumulated mean of each frame's squared luminance
    float position[3] = {0.0f, 0.0f, 0.0f};  // the world-space point the texel saw
    float length = 0.0f;                     // frames accumulated; 0: no history
    uint32_t normalBytes = 0;                // the G-buffer's signed-byte normal
    // This frame's squared luminance change by the filter and the accumulated
    // mean's variance, both in byte units; scratch between the detail launches.
    float filterChange = 0.0f;
    float meanVariance = 0.0f;
    uint32_t reserved = 0;
};
static_assert(sizeof(TemporalHistoryTexel) == 48, "history texel is 48 bytes");
static_assert(offsetof(TemporalHistoryTexel, luminanceMoment2) == 12, "second moment at 12");
static_assert(offsetof(TemporalHistoryTexel, position) == 16, "position at 16");
static_assert(offsetof(TemporalHistoryTexel, length) == 28, "length at 28");
static_assert(offsetof(TemporalHistoryTexel, normalBytes) == 32, "normal at 32");

// Room for the boxes of the top-level nodes that moved since the last frame;
// with more, every texel starts again.
constexpr int kMaxMovedBoxes = 32;

// Per-frame inputs of the two launches.
struct TemporalUniforms {
    float previousViewProjection[16] = {};  // column-major; the last frame's camera
    float lengthLimit = 10.0f;              // 1 / alphaMin while anything changes, or kConvergedLengthLimit
    uint32_t historyValid = 0;              // 0: every texel starts again (a cut)
    uint32_t movedBoxCount = 0;             // kMaxMovedBoxes + 1: too many to list
    float movedBoxes[kMaxMovedBoxes][6] = {};  // world-space lo x, y, z, hi x, y, z
};

// Blend tolerances of the history test, in world units and cosines.
namespace temporal {
// A history texel must lie this close to the plane of this frame's surface:
// 2 cm plus 0.2 % of the distance (a traced texel spans about 0.36 % of its
// distance, so neighbours on one plane pass, another surface behind does not).
constexpr float kPlaneTolerance = 0.02f;
constexpr float kPlaneToleranceOfDistance = 0.002f;
// ... within this distance of the point (a few texels' width) ...
constexpr float kNearnessOfDistance = 0.05f;
// ... and face within about 25 degrees of this frame's normal.
constexpr float kNormalCosine = 0.9f;
// Histories this long are capped while the scene stands still, so a float
// mean still moves by whole float steps.
constexpr float kConvergedLengthLimit = 4096.0f;
// Texels with fewer frames than this keep the filtered light: their variance
// is not known yet.
constexpr float kDetailLength = 4.0f;
// The filter's change around a texel counts as blurred detail only beyond
// 32 / length times the accumulated means' variance there, between 0.5 and 4
// times: a young history's variance is itself uncertain, so it must show more.
// Measured at a still pose against fixed factors of 0.5, 1, 2 and 3: each of
// them was best only at one of 8, 32 or 128 frames; this follows the best.
constexpr float kDetailNoiseLength = 32.0f;
constexpr float kDetailNoiseFactorMin = 0.5f;
constexpr float kDetailNoiseFactorMax = 4.0f;
// Margin around the box of a moving node inside which the history is dropped.
constexpr float kMovedBoxMargin = 0.05f;
}  // namespace temporal

// Device symbols of the temporal mode, set by the host before each launch.
extern const TemporalUniforms* g_temporalUniforms;
extern device::float4* gd_indirectSamples;
// Set while the temporal mode traces: a pixel's samples are then one run of
// its Sobol points over the whole hemisphere, not one per azimuth sector.
extern uint32_t g_samplesSpanFrames;  // this frame's mean per traced texel; null: not written
extern const TemporalHistoryTexel* gd_temporalHistoryPrevious;
extern TemporalHistoryTexel* gd_temporalHistoryCurrent;

// Luminance of linear RGB (Rec. 709 weights).
inline float indirectLuminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Where the world point (x, y, z) lay in the previous frame's traced-texel
// grid (texel h sits on pixel 2 h); false when it was behind that camera.
bool previousTexelPosition(const TemporalUniforms& uniforms, float x, float y, float z, float* hx, float* hy);

// The accumulation of traced texel (hx, hy).
void temporalAccumulateTexel(int hx, int hy);
// The detail mix of texel (hx, hy), after the filter passes: first each
// texel's filter change and noise, then the mix from their 3 x 3 sums.
void temporalDetailMeasureTexel(int hx, int hy);
void temporalDetailMixTexel(int hx, int hy);

device::cudaError launchTemporalAccumulationKernel(int width, int height);
device::cudaError launchTemporalDetailKernel(int width, int height);
