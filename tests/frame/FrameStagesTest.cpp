// The frame's stage table: what the renderer, the compute stage, the timing
// log, the key handler and the benchmark script read from it must hold
// together, so that adding a row cannot leave one of them behind.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "frame/FrameStages.h"
#include "frame/TimingNames.h"
#include "support/ProgramRun.h"
#include "support/TempWorkDir.h"

namespace {

const FrameStageRow& row(size_t i) { return frameStages()[i]; }

// The kernel stages' launches in the order of their steps.
std::vector<std::string> launchOrder() {
    // Each pair leads with the step, so sorting orders by step and uses the name only between
    // equal steps. The order of rows in the table therefore does not affect the result.
    std::vector<std::pair<int, std::string>> steps;
    for (size_t i = 0; i < frameStageCount; ++i)
        if (row(i).launchStep >= 0) steps.push_back({row(i).launchStep, *row(i).timingName});
    std::sort(steps.begin(), steps.end());
    std::vector<std::string> names;
    for (const auto& step : steps) names.push_back(step.second);
    return names;
}

}  // namespace

// A negative launchStep marks a stage that is not launched, so a step of 0 already counts as
// launched.
TEST(FrameStages, EveryStageHasItsOwnNameAndKernelStagesAloneHaveLaunchSteps) {
    std::set<std::string> names;
    std::vector<int> steps;
    for (size_t i = 0; i < frameStageCount; ++i) {
        SCOPED_TRACE(*row(i).timingName);
        // The set compares the text of the names, so two rows fail here even if they point at
        // different string objects with the same content.
        EXPECT_TRUE(names.insert(*row(i).timingName).second) << "a timing column per stage";
        const bool launched = row(i).launchStep >= 0;
        if (launched) steps.push_back(row(i).launchStep);
        EXPECT_EQ(launched, row(i).work == StageWork::KernelLaunch);
        if (row(i).modes != StageModes::Both) {
            EXPECT_EQ(row(i).work, StageWork::KernelLaunch) << "only the compute stage has modes";
        }
    }
    // After sorting, the steps must read 0, 1, 2 and so on. A duplicate such as {0, 1, 1} fails at
    // index 2, and a gap such as {0, 2} fails at index 1.
    std::sort(steps.begin(), steps.end());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], int(i)) << "one launch per step, none left out";
}

TEST(FrameStages, EachModeTracesFiltersItsOwnWayAndShadesLast) {
    // This is the full launch order with the stages of both modes mixed together; the cases below
    // pick out what remains when one mode is applied to it.
    const std::vector<std::string> expected = {TimingNames::rayTracing,      TimingNames::temporalAccumulation,
                                               TimingNames::indirectFilter1, TimingNames::indirectFilter2,
                                               TimingNames::temporalFilter,  TimingNames::deferredShading};
    EXPECT_EQ(launchOrder(), expected);
    struct Case {
        bool temporal;
        std::vector<std::string> runs;
    } cases[] = {
        {false,
         {TimingNames::rayTracing, TimingNames::indirectFilter1, TimingNames::indirectFilter2,
          TimingNames::deferredShading}},
        {true,
         {TimingNames::rayTracing, TimingNames::temporalAccumulation, TimingNames::temporalFilter,
          TimingNames::deferredShading}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> runs;
        // The outer loop keeps launch order, while the inner one finds the row behind each name.
        // This relies on the names being unique: a repeated name would match several rows and be
        // pushed more than once.
        for (const std::string& name : launchOrder())
            for (size_t i = 0; i < frameStageCount; ++i)
                if (*row(i).timingName == name && runsInMode(row(i), c.temporal)) runs.push_back(name);
        EXPECT_EQ(runs, c.runs) << (c.temporal ? "temporal" : "frame") << " mode";
    }
}

TEST(FrameStages, EachSwitchKeyTogglesOneGlPass) {
    struct Case {
        int key;
        const std::string* stage;  // null: the key switches no stage
    } cases[] = {
        {GLFW_KEY_F9, &TimingNames::particles},
        {GLFW_KEY_F10, &TimingNames::debugDraw},
        {GLFW_KEY_F11, &TimingNames::postProcessing},
        {GLFW_KEY_F12, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        const FrameStageRow* switched = stageSwitchedBy(c.key);
        if (!c.stage) {
            EXPECT_EQ(switched, nullptr) << "key " << c.key;
            continue;
        }
        // This has to be an ASSERT, because the following lines dereference the pointer.
        ASSERT_NE(switched, nullptr) << *c.stage;
        EXPECT_EQ(*switched->timingName, *c.stage);
        EXPECT_EQ(switched->work, StageWork::GlPass);
        EXPECT_NE(switched->switchMessage, nullptr);
    }
}

// What scripts/bench reads: one CSV row per stage with its indirect-light mark.
TEST(FrameStages, TheProgramListsTheTableWithoutOpeningAWindow) {
    TempWorkDir workDir;
    const ProgramRun run = runProgram("--list-stages");
    ASSERT_EQ(run.status, 0) << run.output;
    // Both sides come from the program's own table code, so equality alone would still hold if the
    // format changed. The literal rows below pin the header, the column order and the words used.
    EXPECT_EQ(run.output, frameStagesCsv());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the output begins with this header and first row.
    EXPECT_EQ(run.output.rfind("stage,runs,key,reads,writes,indirect_light,modes\n"
                               "shadowMaps,gl-pass,-,-,shadowMoments,no,both\n",
                               0),
              0u);
    // The newlines at both ends force a match on a whole row, so extra columns or a longer stage
    // name would not pass.
    EXPECT_NE(run.output.find("\ntemporalAccumulation,kernel-launch,-,gBuffer+indirectHistory,"
                              "indirectHistory,yes,temporal\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("\nindirectFilter2,kernel-launch,-,rayCastResults2,rayCastResults1,yes,frame\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("\nparticles,gl-pass,F9,output,output,no,both\n"), std::string::npos);
}
