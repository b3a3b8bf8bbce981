#include "frame/FrameStages.h"

#include <GLFW/glfw3.h>

#include "frame/TimingNames.h"

namespace {

using namespace FrameBuffers;
constexpr unsigned none = 0;
constexpr int noLaunch = -1;
constexpr StageModes Both = StageModes::Both, FrameOnly = StageModes::FrameOnly,
                     TemporalOnly = StageModes::TemporalOnly;

// clang-format off
constexpr FrameStageRow rows[] = {
//   stage                              timing name                         runs                     key            switch message                reads                                     writes                           indirect modes      launch step
    {FrameStage::ShadowMaps,           &TimingNames::shadowMaps,           StageWork::GlPass,       0,             nullptr,                      none,                                     ShadowMoments,                   false,   Both,    noLaunch},
    {FrameStage::GBufferRaster,        &TimingNames::gBufferRaster,        StageWork::GlPass,       0,             nullptr,                      none,                                     GBuffer,                         false,   Both,    noLaunch},
    {FrameStage::InteropCopies,        &TimingNames::interopCopies,        StageWork::Interop,      0,             nullptr,                      GBuffer | ShadowMoments,                  Output,                          false,   Both,    noLaunch},
    {FrameStage::RayTracing,           &TimingNames::rayTracing,           StageWork::KernelLaunch, 0,             nullptr,                      GBuffer | ShadowMoments,                  RayCastResults1,                 true,    Both,    0},
    {FrameStage::IndirectFilter1,      &TimingNames::indirectFilter1,      StageWork::KernelLaunch, 0,             nullptr,                      RayCastResults1,                          RayCastResults2,                 true,    FrameOnly, 2},
    {FrameStage::IndirectFilter2,      &TimingNames::indirectFilter2,      StageWork::KernelLaunch, 0,             nullptr,                      RayCastResults2,                          RayCastResults1,                 true,    FrameOnly, 3},
    // Accumulates the traced light over earlier frames, then filters it by its variance in place of the two passes.
    {FrameStage::TemporalAccumulation, &TimingNames::temporalAccumulation, StageWork::KernelLaunch, 0,             nullptr,                      GBuffer | IndirectHistory,                IndirectHistory,                 true,    TemporalOnly, 1},
    {FrameStage::TemporalFilter,       &TimingNames::temporalFilter,       StageWork::KernelLaunch, 0,             nullptr,                      IndirectHistory,                          RayCastResults1,                 true,    TemporalOnly, 4},
    {FrameStage::DeferredShading,      &TimingNames::deferredShading,      StageWork::KernelLaunch, 0,             nullptr,                      GBuffer | ShadowMoments | RayCastResults1, Output,                         false,   Both,    5},
    {FrameStage::DebugDraw,            &TimingNames::debugDraw,            StageWork::GlPass,       GLFW_KEY_F10,  "Debug drawing is now ",      Output,                                   Output,                          false,   Both,    noLaunch},
    {FrameStage::Particles,            &TimingNames::particles,            StageWork::GlPass,       GLFW_KEY_F9,   "Particle drawing is now ",   Output,                                   Output,                          false,   Both,    noLaunch},
    {FrameStage::PostProcessing,       &TimingNames::postProcessing,       StageWork::GlPass,       GLFW_KEY_F11,  "Post processing is now ",    Output,                                   Output,                          false,   Both,    noLaunch},
    {FrameStage::Presentation,         &TimingNames::presentation,         StageWork::Presentation, 0,             nullptr,                      Output,                                   none,                            false,   Both,    noLaunch},
    {FrameStage::Frame,                &TimingNames::frame,                StageWork::WholeFrame,   0,             nullptr,                      none,                                     none,                            false,   Both,    noLaunch},
};
// clang-format on

constexpr bool rowsInStageOrder() {
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        if (size_t(rows[i].stage) != i) return false;
    return true;
}
static_assert(sizeof(rows) / sizeof(rows[0]) == frameStageCount, "one row per stage");
static_assert(rowsInStageOrder(), "rows are looked up by the stage's number");

const char* modesName(StageModes modes) {
    switch (modes) {
    case StageModes::FrameOnly: return "frame";
    case StageModes::TemporalOnly: return "temporal";
    default: return "both";
    }
}

const char* workName(StageWork work) {
    switch (work) {
    case StageWork::GlPass: return "gl-pass";
    case StageWork::Interop: return "interop";
    case StageWork::KernelLaunch: return "kernel-launch";
    case StageWork::Presentation: return "presentation";
    case StageWork::WholeFrame: return "whole-frame";
    }
    return "";
}

// The buffers' names joined by '+'; "-" for none.
std::string bufferNames(unsigned buffers) {
    static const struct {
        unsigned bit;
        const char* name;
    } names[] = {{ShadowMoments, "shadowMoments"},     {GBuffer, "gBuffer"},
                 {RayCastResults1, "rayCastResults1"}, {RayCastResults2, "rayCastResults2"},
                 {IndirectHistory, "indirectHistory"}, {Output, "output"}};
    std::string joined;
    for (const auto& entry : names) {
        if (!(buffers & entry.bit)) continue;
        if (!joined.empty()) joined += '+';
        joined += entry.name;
    }
    return joined.empty() ? "-" : joined;
}

std::string keyName(int key) {
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return "F" + std::to_string(key - GLFW_KEY_F1 + 1);
    return key ? std::to_string(key) : "-";
}

}  // namespace

const FrameStageRow* frameStages() { return rows; }

const FrameStageRow& frameStage(FrameStage stage) { return rows[size_t(stage)]; }

bool runsInMode(const FrameStageRow& row, bool temporalMode) {
    return row.modes == StageModes::Both || (row.modes == StageModes::TemporalOnly) == temporalMode;
}

const FrameStageRow* stageSwitchedBy(int key) {
    if (key == 0) return nullptr;
    for (const FrameStageRow& row : rows)
        if (row.switchKey == key) return &row;
    return nullptr;
}

std::string frameStagesCsv() {
    std::string csv = "stage,runs,key,reads,writes,indirect_light,modes\n";
    for (const FrameStageRow& row : rows) {
        csv += *row.timingName + "," + workName(row.work) + "," + keyName(row.switchKey) + "," +
               bufferNames(row.reads) + "," + bufferNames(row.writes) + "," + (row.indirectLight ? "yes" : "no") +
               "," + modesName(row.modes) + "\n";
    }
    return csv;
}
