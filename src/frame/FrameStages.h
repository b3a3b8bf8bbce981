#pragma once
#include <cstddef>
#include <string>

// The frame's stages, in the order of the timing columns. One row each in
// frameStages(): the renderer, the compute stage's launch sequence, the timing
// log, the timing table, the key handler and the benchmark script take their
// lists from there, so a new stage is one row plus its code.
enum class FrameStage : int {
    ShadowMaps,
    GBufferRaster,
    InteropCopies,
    RayTracing,
    IndirectFilter1,
    IndirectFilter2,
    TemporalAccumulation,
    TemporalFilter,
    DeferredShading,
    DebugDraw,
    Particles,
    PostProcessing,
    Presentation,
    Frame,
};
constexpr size_t frameStageCount = size_t(FrameStage::Frame) + 1;

// What a stage runs.
enum class StageWork {
    GlPass,        // a render pass of the renderer
    Interop,       // the compute stage maps and unmaps the shared textures
    KernelLaunch,  // compute kernels, in the compute stage's launch sequence
    Presentation,  // the blit to the window and the buffer swap
    WholeFrame,    // one whole iteration of the frame loop
};

// The buffers the stages hand on to each other, as bits.
namespace FrameBuffers {
enum : unsigned {
    ShadowMoments = 1u << 0,    // each light's RG32F moment texture
    GBuffer = 1u << 1,          // the RGBA32UI geometry texture and the shared depth
    RayCastResults1 = 1u << 2,  // half-resolution indirect light, traced and filtered
    RayCastResults2 = 1u << 3,  // half-resolution indirect light between the filter passes
    IndirectHistory = 1u << 4,  // the temporal mode's accumulated light of earlier frames
    Output = 1u << 5,           // the output framebuffer's colour (and the shared depth)
};
}  // namespace FrameBuffers

// The indirect-light modes a stage runs in.
enum class StageModes { Both, FrameOnly, TemporalOnly };

struct FrameStageRow {
    FrameStage stage;
    const std::string* timingName;  // stable: timing files are compared by it
    StageWork work;
    // The stage's on/off switch: its key (a GLFW key code, 0 for none) and the
    // words the key handler prints before the new state (1 or 0).
    int switchKey;
    const char* switchMessage;
    unsigned reads, writes;  // FrameBuffers bits
    bool indirectLight;      // part of making the indirect light
    StageModes modes;        // the indirect-light modes it runs in
    int launchStep;          // kernel stages: where in the compute stage's launch sequence; -1 for none
};

// Every stage, in the order of the timing columns.
const FrameStageRow* frameStages();
const FrameStageRow& frameStage(FrameStage stage);
// Whether the stage runs in the temporal indirect-light mode (true) or in frame mode.
bool runsInMode(const FrameStageRow& row, bool temporalMode);
// The row whose switch `key` is; null for a key that switches no stage.
const FrameStageRow* stageSwitchedBy(int key);
// The table as CSV, one row per stage, for scripts (the --list-stages option).
std::string frameStagesCsv();
