#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/IngameGui.h"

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
    application->switchBufferMode();
    application->switchEnvironmentMapping();
}

TEST(Application, TextureModeFollowsTheTwoSwitches) {
    struct Case { bool linear, mipmaps; int mode; };
    for (Case c : {Case{true, true, 5}, Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 0}})
        EXPECT_EQ(Application::textureModeFor(c.linear, c.mipmaps), c.mode) << c.linear << c.mipmaps;
}

TEST(Application, TimingsAverageTenSamplesThenMoveExponentially) {
    Application* application = Application::instance();
    using us = std::chrono::microseconds;
    struct Step { long sample; double average; int count; };
    const Step steps[] = {{100, 100, 1}, {200, 150, 2}, {300, 200, 3}};
    for (Step s : steps) {
        application->addTiming("frame", us(s.sample));
        EXPECT_DOUBLE_EQ(application->timingAverages["frame"], s.average);
        EXPECT_EQ(application->timingCounts["frame"], s.count);
    }
    for (int i = 0; i < 7; ++i) application->addTiming("frame", us(200));
    EXPECT_EQ(application->timingCounts["frame"], 10);
    EXPECT_NEAR(application->timingAverages["frame"], 200.0, 1e-9);  // mean of the ten samples
    application->addTiming("frame", us(1200));
    EXPECT_EQ(application->timingCounts["frame"], 10);
    EXPECT_NEAR(application->timingAverages["frame"], 300.0, 1e-9);  // 0.1 * 1200 + 0.9 * 200
}

TEST(IngameGui, PerformanceLineNeedsMoreThanThreeSecondsAndMessagesDelayIt) {
    IngameGui gui;
    gui.setFramerate(59.9401f);
    testing::internal::CaptureStdout();
    gui.update(1.5f);
    gui.update(1.5f);  // exactly 3.0 s: not yet
    std::string atThree = testing::internal::GetCapturedStdout();
    EXPECT_EQ(atThree, "");

    testing::internal::CaptureStdout();
    gui.update(0.25f);
    gui.update(2.0f);
    gui.postMessage("hello");
    gui.update(2.0f);
    gui.update(1.25f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "triangles: 0  fps: 59.9401\nhello\ntriangles: 0  fps: 59.9401\n");
}

TEST(IngameGui, StatsSwitchResetsTheCounter) {
    IngameGui gui;
    testing::internal::CaptureStdout();
    gui.switchPerformanceStatsVisibility();
    gui.update(10.0f);
    gui.switchPerformanceStatsVisibility();
    gui.update(2.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Switched performance stats display off.\nSwitched performance stats display on.\n");
}
