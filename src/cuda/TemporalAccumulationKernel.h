#pragma once
// Temporal reuse of the half-resolution indirect light. After the ray tracer
// has written this frame's mean of N samples per traced texel, the
// accumulation launch reprojects each texel's surface point into the previous
// frame, keeps the history found there where the previous frame saw the same
// surface (same plane, same facing), and blends the new samples in with weight
// max(1 / length, alphaMin) (1 / length alone once everything has stood still).
// Each texel written also lays out its part of the variance-guided filter's
// planes, which then smooths the accumulated light into the colour bytes of
// the first ray-cast buffer. One thread per run of kAccumulationRunLength
// texels of a row, which it accumulates in groups of neighbours at once (eight
// where AVX2 runs).
#include <cstdint>

#include "cuda/CommonDefs.h"
#include "device/Runtime.h"

// One texel of accumulated indirect light, 40 bytes. Rows of tracedColumns(W)
// texels, no padding.
struct TemporalHistoryTexel {
    float colour[3] = {0.0f, 0.0f, 0.0f};    // accumulated mean, unclamped
    float luminanceMoment2 = 0.0f;           // accumulated mean of each frame's squared luminance
    float position[3] = {0.0f, 0.0f, 0.0f};  // the world-space point the texel saw
    float length = 0.0f;                     // frames accumulated; 0: no history
    uint32_t normalBytes = 0;                // the G-buffer's signed-byte normal
    float distance = 0.0f;                   // the point's distance from the camera
};
static_assert(sizeof(TemporalHistoryTexel) == 40, "history texel is 40 bytes");
static_assert(offsetof(TemporalHistoryTexel, luminanceMoment2) == 12, "second moment at 12");
static_assert(offsetof(TemporalHistoryTexel, position) == 16, "position at 16");
static_assert(offsetof(TemporalHistoryTexel, length) == 28, "length at 28");
static_assert(offsetof(TemporalHistoryTexel, normalBytes) == 32, "normal at 32");

// Room for the boxes of the top-level nodes that moved since the last frame;
// with more, every texel starts again.
constexpr int kMaxMovedBoxes = 32;

// Per-frame inputs of the accumulation.
struct TemporalUniforms {
    float previousViewProjection[16] = {};     // column-major; the last frame's camera
    float lengthLimit = 10.0f;                 // 1 / alphaMin while anything changes, or kConvergedLengthLimit
    uint32_t historyValid = 0;                 // 0: every texel starts again (a cut)
    uint32_t movedBoxCount = 0;                // kMaxMovedBoxes + 1: too many to list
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

// Writes a linear colour as the nearest colour bytes of texel (hx, hy) of the
// first ray-cast buffer.
void writeIndirectColour(int hx, int hy, const float colour[3]);

// Texels an accumulation thread takes along a row.
constexpr int kAccumulationRunLength = 64;

// The accumulation of the run of kAccumulationRunLength traced texels of row
// hy that starts at column run * kAccumulationRunLength.
void temporalAccumulateRun(int run, int hy);
device::cudaError launchTemporalAccumulationKernel(int width, int height);
