// The shortcut keys of the running program when a file is not what it should
// be: F12 tells when its screenshot cannot be saved, and the program goes on.
// Started once per test process on the private display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "PrivateDisplay.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "app/ShortcutInputHandler.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

class RunningApplicationFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_FALSE(testing_support::privateDisplay(&error).empty()) << error;
        static bool started = false;
        if (!started) {
            started = true;
            // Pose files, screenshots and the hierarchy caches land here for the whole process.
            workDir = new TempWorkDir();
            workDir->takeSharedHierarchyCaches();
            testing::internal::CaptureStdout();  // the start-up's loading notices
            Application::instance()->init();
            testing::internal::GetCapturedStdout();
            workDir->shareHierarchyCaches();
        }
        application = Application::instance();
        ASSERT_NE(application->camera(), nullptr);
        renderer = application->renderer();
        camera = application->camera();
    }
    void press(int key, int mods = 0) { zarvoShortcutHandlerFunction(renderer->window, key, 0, GLFW_PRESS, mods); }
    struct Printed {
        std::string out, err;
    };
    // Through pipes: a file size limit leaves them alone.
    Printed pressAndCapture(int key, int mods = 0) {
        testing_support::PipeCapture out(1), err(2);
        press(key, mods);
        Printed printed;
        printed.out = out.text();
        printed.err = err.text();
        return printed;
    }
    static TempWorkDir* workDir;
    Application* application = nullptr;
    Renderer* renderer = nullptr;
    Camera* camera = nullptr;
};

TempWorkDir* RunningApplicationFilesTest::workDir = nullptr;

}  // namespace

TEST_F(RunningApplicationFilesTest, F12ReportsAScreenshotThatCannotBeSavedAndTheProgramGoesOn) {
    renderer->renderScene(camera);  // the first frame reads shaders from ../data
    // A working directory that is gone: nothing can be created in it.
    std::filesystem::create_directory(workDir->path() + "/gone");
    std::filesystem::current_path(workDir->path() + "/gone");
    std::filesystem::remove(workDir->path() + "/gone");
    const Printed failed = pressAndCapture(GLFW_KEY_F12);
    std::filesystem::current_path(workDir->path());
    EXPECT_EQ(failed.out, "") << "no screenshot is said to be saved";
    EXPECT_THAT(failed.err, StartsWith("ShortcutInputHandler::saveScreenshot: cannot save screenshot-0001.jpg: "));
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;

    renderer->renderScene(camera);  // the program goes on
    const std::string next = ShortcutInputHandler::nextScreenshotName();
    const Printed saved = pressAndCapture(GLFW_KEY_F12);
    EXPECT_EQ(saved.out, "Saved screenshot " + next + ".jpg\n");
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(readWholeFile(next + ".jpg").substr(0, 3), std::string("\xFF\xD8\xFF"));
}
