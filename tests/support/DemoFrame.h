#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/Renderer.h"
#include "frame/FrameContext.h"

// The context of the started demo's next frame, seen through its camera.
inline FrameContext demoFrame() {
    Application* application = Application::instance();
    return application->renderer()->frameContext(application->camera());
}

// Starts the demo in the current working directory with the first light's pose
// that the run script gives the program, the start-up's notices kept out of
// the output.
inline void startDemoWithDefaultLightPose() {
    std::filesystem::copy_file(std::string(PYRELLE_DATA_DIR) + "/default-poses/light0PoseFile.tmp",
                               "light0PoseFile.tmp");
    testing::internal::CaptureStdout();
    Application::instance()->init();
    testing::internal::GetCapturedStdout();
}
