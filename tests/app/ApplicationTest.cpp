/*
 * Checks the application's switches and timing averages, and the moments at which the in-game
 * display prints its lines. The Application tests share the single instance, so state left by one
 * reaches the next: flipped switches are put back, and the averaging test needs a "frame" timing
 * without samples, so it has to run before the table test, which records that name. The display
 * test builds a new IngameGui for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/IngameGui.h"

// The initial switch values can be checked in any order of tests only because the switch test
// below restores what it flips.
TEST(Application, InstanceIsOneObjectWithTheSpecifiedInitialSwitches) {
    Application* application = Application::instance();
    EXPECT_EQ(application, Application::instance());
    EXPECT_NE(application->renderer(), nullptr);
    EXPECT_EQ(application->camera(), nullptr);  // made by init
    EXPECT_EQ(application->ingameGui(), nullptr);
    EXPECT_TRUE(application->environmentMapping);
    EXPECT_FALSE(application->paused);
    EXPECT_FALSE(application->useUnbuffredGeometry());
    EXPECT_TRUE(application->mipMapping);
    EXPECT_TRUE(application->linearFiltering);
}

TEST(Application, SwitchesFlipAndPostTheirNewState) {
    Application* application = Application::instance();
    testing::internal::CaptureStdout();
    application->switchPaused();
    application->switchPaused();
    application->switchEnvironmentMapping();
    application->switchBufferMode();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Switched pause on.\nSwitched pause off.\nSwitched environment mapping off.\n"
              "Switched unbuffered geometry on.\n");
    EXPECT_TRUE(application->useUnbuffredGeometry());
    // The pause was flipped twice and is back already. These two calls undo the single flips,
    // after the capture has ended so that their messages are not compared.
    application->switchBufferMode();
    application->switchEnvironmentMapping();
}

TEST(Application, TextureModeFollowsTheTwoSwitches) {
    struct Case {
        bool linear, mipmaps;
        int mode;
    };
    // The modes are not a sum of two bits: linear alone gives 1 and mipmaps alone 2, but both
    // together give 5, not 3.
    for (Case c : {Case{true, true, 5}, Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 0}})
        EXPECT_EQ(Application::textureModeFor(c.linear, c.mipmaps), c.mode) << c.linear << c.mipmaps;
}

TEST(Application, TimingsAverageTenSamplesThenMoveExponentially) {
    Application* application = Application::instance();
    using us = std::chrono::microseconds;
    struct Step {
        long sample;
        double average;
        int count;
    };
    // Up to ten samples the average is a plain mean: (100 + 200) / 2 = 150, then (100 + 200 + 300)
    // / 3 = 200.
    const Step steps[] = {{100, 100, 1}, {200, 150, 2}, {300, 200, 3}};
    for (Step s : steps) {
        application->addTiming("frame", us(s.sample));
        EXPECT_DOUBLE_EQ(application->timingAverages["frame"], s.average);
        EXPECT_EQ(application->timingCounts["frame"], s.count);
    }
    // Seven more samples equal to the mean leave it at 200 and bring the count to ten, where it
    // stays.
    for (int i = 0; i < 7; ++i) application->addTiming("frame", us(200));
    EXPECT_EQ(application->timingCounts["frame"], 10);
    EXPECT_NEAR(application->timingAverages["frame"], 200.0, 1e-9);  // mean of the ten samples
    // A plain mean of eleven samples would give (2000 + 1200) / 11, about 290.9, so the expected
    // 300 tells the moving average from it.
    application->addTiming("frame", us(1200));
    EXPECT_EQ(application->timingCounts["frame"], 10);
    EXPECT_NEAR(application->timingAverages["frame"], 300.0, 1e-9);  // 0.1 * 1200 + 0.9 * 200
}

TEST(Application, TheTimingTableListsTheLastFramesTimingsInFrameOrder) {
    Application* application = Application::instance();
    using us = std::chrono::microseconds;
    // Recorded out of order, as no frame records them; particles run in the first frame only.
    for (const char* name : {"frame", "physicsStep", "someOtherTiming", "particles", "dustUpdate", "rayTracing",
                             "presentation", "shadowMaps"})
        application->addTiming(name, us(100));
    const std::vector<std::string> firstFrame = {"shadowMaps", "rayTracing",  "particles",       "presentation",
                                                 "dustUpdate", "physicsStep", "someOtherTiming", "frame"};
    std::vector<std::string> listed;
    for (const TimingRow& row : application->currentTimings()) listed.push_back(row.name);
    EXPECT_EQ(listed, firstFrame) << "stages in frame order, the update's timings, the others, the frame";

    // Closes the first frame. Its eight names stay listed while the second frame records only
    // three of them.
    application->endTimingFrame();
    for (const char* name : {"shadowMaps", "rayTracing", "frame"}) application->addTiming(name, us(300));
    listed.clear();
    for (const TimingRow& row : application->currentTimings()) listed.push_back(row.name);
    EXPECT_EQ(listed, firstFrame) << "the frame before still counts: T comes before the frame's own timing";

    application->endTimingFrame();
    // One sample in the new frame neither adds nor drops a row, since shadowMaps is among the
    // three names of the frame just closed.
    application->addTiming("shadowMaps", us(300));
    const std::vector<TimingRow> rows = application->currentTimings();
    listed.clear();
    for (const TimingRow& row : rows) listed.push_back(row.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"shadowMaps", "rayTracing", "frame"}))
        << "timings not sampled in the last frame drop out";
    // Averages run on across frames: shadowMaps got one sample in each of the three, which makes
    // 700 / 3, about 233.3.
    EXPECT_DOUBLE_EQ(rows[0].averageUs, (100.0 + 300.0 + 300.0) / 3.0);
    EXPECT_EQ(rows[0].samples, 3);
}

TEST(IngameGui, PerformanceLinesFollowTheThreeSecondRule) {
    // Each step updates by `seconds`, posts a message or flips the display, and
    // prints exactly `printed`.
    enum Kind { Update, Message, Switch, Rate };
    struct Step {
        Kind kind;
        float seconds;
        std::string printed;
    };
    struct Case {
        const char* behaviour;
        std::vector<Step> steps;
        bool rateMeasuredFirst = true;  // the frame loop has measured a rate before the first step
    };
    const std::string line = "triangles: 0  fps: 59.9401  indirect light: frame\n";
    // The steps 1.5 and 1.5 add up to exactly 3.0 in floating point, so the first case tells "more
    // than 3.0 s" from "at least 3.0 s". In the second, 2.0 + 2.0 would already print if the
    // message did not restart the count. In the fourth, time counts even without a rate: 6 s have
    // passed, so 0.01 s is enough once one is set.
    const Case cases[] = {
        {"a line comes only after more than 3.0 s",
         {{Update, 1.5f, ""},
          {Update, 1.5f, ""},
          {Update, 0.25f, line},
          {Update, 3.0f, ""},
          {Update, 0.01f, line}}},
        {"a message 2 s after a line delays the next one to 3 s after the message",
         {{Update, 3.25f, line},
          {Update, 2.0f, ""},
          {Message, 0, "hello\n"},
          {Update, 2.0f, ""},
          {Update, 1.25f, line}}},
        {"while the display is off no line comes; switching it on starts the count again",
         {{Switch, 0, "Switched performance stats display off.\n"},
          {Update, 10.0f, ""},
          {Switch, 0, "Switched performance stats display on.\n"},
          {Update, 2.0f, ""},
          {Update, 1.5f, line}}},
        {"no line comes before the first measured rate; the first update after it prints one",
         {{Update, 5.0f, ""}, {Update, 1.0f, ""}, {Rate, 0, ""}, {Update, 0.01f, line}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        IngameGui gui;
        if (c.rateMeasuredFirst) gui.setFramerate(59.9401f);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Capturing each step by itself ties a line to the step that prints it: one that comes
            // a step early or late fails with that step's number.
            testing::internal::CaptureStdout();
            if (step.kind == Update) gui.update(step.seconds);
            if (step.kind == Message) gui.postMessage("hello");
            if (step.kind == Switch) gui.switchPerformanceStatsVisibility();
            if (step.kind == Rate) gui.setFramerate(59.9401f);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), step.printed) << "step " << i;
        }
    }
}
