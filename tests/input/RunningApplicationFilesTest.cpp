// The shortcut keys of the running program when a file is not what it should
// be: G refuses a pose that no camera can take, and Ctrl+G, K, L and F12 tell
// when their file cannot be written, keep the file that was there, and the
// program goes on. Started once per test process on the private display.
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
#include "RunningDemo.h"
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

// Drives the running program through its key callback and checks what it prints, which files it
// leaves and what state the camera and lights are in. The tests share one started program and one
// working directory, so a test that moves the process elsewhere has to move it back before the
// next frame, whose shaders are found from there. pressAndCapture holds both output streams for
// the length of one key press. The bad-pose test feeds G damaged files, while the other two take
// away the directory or the room a file needs and then show that a later save works.
class RunningApplicationFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The display has to be up before the program starts, because this call points DISPLAY at
        // it. A fatal failure here makes gtest skip the test body, so no test runs with null
        // pointers.
        ASSERT_FALSE(testing_support::privateDisplay(&error).empty()) << error;
        // The pointer is to an object that startRunningDemo keeps, so the fixture must not delete
        // it.
        workDir = &startRunningDemo();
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
        // Both pipes are in place before the key is pressed and are read only after the handler
        // has returned, so the text belongs to this one press.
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

glm::mat4 flownPose() {
    // The rotation is multiplied on the right, so the last column stays (1.5, 2.25, 6) and the
    // angle shows only in the first three columns.
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 2.25f, 6.0f)), 0.7f,
                       glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
}

// Compares without tolerance, since poses are copied and never recomputed. A NaN in either matrix
// fails too, as it equals nothing.
void expectSameMatrix(const glm::mat4& actual, const glm::mat4& expected) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(actual[c][r], expected[c][r]) << "column " << c << ", row " << r;
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a key press reads it.
void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

TEST_F(RunningApplicationFilesTest, GRefusesAPoseThatNoCameraCanTakeAndKeepsTheCurrentOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // Indexes the floats in file order, column by column: 12 is column 3, row 0, the x of the
        // translation, and 5 is column 1, row 1.
        int element;  // 16: the field of view
        float value;
    } cases[] = {
        {"NaN in the translation", 12, nan},
        {"+inf in the rotation", 5, inf},
        {"-inf", 0, -inf},
        {"a field of view of 0", 16, 0.0f},
        {"a negative field of view", 16, -20.0f},
        {"a field of view of 180", 16, 180.0f},
        {"a NaN field of view", 16, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float values[17];
        const glm::mat4 other = glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 1.0f, 2.0f));
        // The 64 bytes are the sixteen matrix floats; the field of view follows as the
        // seventeenth, which makes the 68 bytes written below.
        std::memcpy(values, &other[0][0], 64);
        values[16] = 60.0f;
        // Overwrites one value of an otherwise good pose, so a refusal can only come from that
        // value.
        values[c.element] = c.value;
        writeBytes(ShortcutInputHandler::cameraPoseFile, std::string(reinterpret_cast<const char*>(values), 68));

        // Set again for each case, and different from the pose in the file, so that even a partly
        // loaded file would show. The path flag needs it too, because each G clears it.
        camera->setModelMatrix(flownPose());
        camera->setFovY(47.5f);
        camera->animated = true;
        const Printed printed = pressAndCapture(GLFW_KEY_G);
        expectSameMatrix(camera->modelMatrix(), flownPose());
        EXPECT_EQ(camera->fovy, 47.5f);
        EXPECT_FALSE(camera->animated) << "G stops the path all the same";
        EXPECT_EQ(printed.out, "");
        EXPECT_THAT(printed.err,
                    StartsWith("Camera::loadPoseFromFile: refusing the pose in 'cameraPoseFile.tmp': "));
        EXPECT_THAT(printed.err, testing::EndsWith("; the camera keeps its pose\n"));
        // A bad value could also have reached the matrices derived from the pose, so these are
        // checked apart from the pose itself.
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                ASSERT_TRUE(std::isfinite(camera->viewProjectionMatrix()[column][row]));
    }
    renderer->renderScene(camera);  // and the frame renders
}

TEST_F(RunningApplicationFilesTest, F12ReportsAScreenshotThatCannotBeSavedAndTheProgramGoesOn) {
    renderer->renderScene(camera);  // the first frame reads shaders from ../data
    // A working directory that is gone: nothing can be created in it.
    std::filesystem::create_directory(workDir->path() + "/gone");
    std::filesystem::current_path(workDir->path() + "/gone");
    // Linux lets an empty directory be removed while a process is in it. The process stays there,
    // but creating a file fails with "No such file or directory", the reason expected below.
    std::filesystem::remove(workDir->path() + "/gone");
    const Printed failed = pressAndCapture(GLFW_KEY_F12);
    std::filesystem::current_path(workDir->path());
    EXPECT_EQ(failed.out, "") << "no screenshot is said to be saved";
    EXPECT_THAT(failed.err, StartsWith("ShortcutInputHandler::saveScreenshot: cannot save screenshot-0001.jpg: "
                                       "No such file or directory (creating 'screenshot-0001.jpg."));
    // One newline means the failure is told once, on a single line.
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;

    renderer->renderScene(camera);  // the program goes on
    // Asked before the key press, because the saved file takes this name and the next call would
    // give another.
    const std::string next = ShortcutInputHandler::nextScreenshotName();
    const Printed saved = pressAndCapture(GLFW_KEY_F12);
    EXPECT_EQ(saved.out, "Saved screenshot " + next + ".jpg\n");
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(readWholeFile(next + ".jpg").substr(0, 3), std::string("\xFF\xD8\xFF"));
}

TEST_F(RunningApplicationFilesTest, FilesThatCannotBeWrittenAreToldTheOldOnesKeptAndTheProgramGoesOn) {
    renderer->renderScene(camera);  // the first frame reads shaders from ../data
    {
        // The working directory is inside this device until it is set back near the end of the
        // block, which has to happen before the device goes out of scope.
        testing_support::FillingDirectory device;
        ASSERT_EQ(device.setupError(), "");
        SCOPED_TRACE(device.kind());
        std::filesystem::current_path(device.path());

        // The pose files that were there.
        camera->setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 6.0f)));
        // The old files are written while there is still room, with a pose that differs from the
        // one tried later, so an overwrite would change their bytes.
        press(GLFW_KEY_G, GLFW_MOD_CONTROL);
        // L and K print the light's matrix on success; the capture keeps that out of the test's
        // log.
        testing::internal::CaptureStdout();
        press(GLFW_KEY_L);
        press(GLFW_KEY_K);
        testing::internal::GetCapturedStdout();
        const char* const poseFiles[] = {ShortcutInputHandler::cameraPoseFile,
                                         ShortcutInputHandler::light0PoseFile,
                                         ShortcutInputHandler::light1PoseFile};
        std::string previous[3];
        for (int i = 0; i < 3; ++i) {
            previous[i] = readWholeFile(poseFiles[i]);
            // A bare matrix is 64 bytes and the camera's file is four longer. Without this check,
            // two empty strings could pass as a kept file further down.
            ASSERT_GE(previous[i].size(), 64u) << poseFiles[i];
        }

        // A screenshot that fills the room part-way.
        device.fill(16384);
        const Printed screenshot = pressAndCapture(GLFW_KEY_F12);
        EXPECT_EQ(screenshot.out, "") << "no screenshot is said to be saved";
        EXPECT_THAT(screenshot.err,
                    StartsWith("ShortcutInputHandler::saveScreenshot: cannot save screenshot-0001.jpg: " +
                               std::string(device.outOfRoomError()) + " (writing 'screenshot-0001.jpg."));
        EXPECT_EQ(std::count(screenshot.err.begin(), screenshot.err.end(), '\n'), 1) << screenshot.err;
        // The message speaks of a longer name that starts with the final one, so a write that
        // stops part-way must not leave anything under the final name.
        EXPECT_FALSE(std::filesystem::exists("screenshot-0001.jpg"));

        // Pose files where not even a pose fits.
        device.fill(20);
        camera->setModelMatrix(flownPose());
        const struct {
            int key, mods;
            const char* message;
        } keys[] = {
            {GLFW_KEY_G, GLFW_MOD_CONTROL,
             "ShortcutInputHandler::saveCameraPose: cannot write 'cameraPoseFile.tmp': "},
            {GLFW_KEY_L, 0, "ShortcutInputHandler::placeLightAtCamera: cannot write 'light0PoseFile.tmp': "},
            {GLFW_KEY_K, 0, "ShortcutInputHandler::placeLightAtCamera: cannot write 'light1PoseFile.tmp': "},
        };
        for (const auto& key : keys) {
            SCOPED_TRACE(key.message);
            const Printed printed = pressAndCapture(key.key, key.mods);
            // The reason must follow the file name directly, and it depends on the kind of device
            // in use, so it is asked from the device.
            EXPECT_THAT(printed.err, StartsWith(key.message + std::string(device.outOfRoomError())));
            EXPECT_THAT(printed.err, testing::EndsWith("; the file is left as it was\n"));
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(readWholeFile(poseFiles[i]) == previous[i]) << poseFiles[i] << " is whole";
        ObjectManager* scene = application->objectManager();
        expectSameMatrix(scene->lights[0]->modelMatrix(), flownPose());  // the lights move all the same
        expectSameMatrix(scene->lights[1]->modelMatrix(), flownPose());

        // The program goes on (its shaders are found from the working directory).
        std::filesystem::current_path(workDir->path());
        renderer->renderScene(camera);
        renderer->renderScene(camera);
    }
    // and saves again where there is room.
    const Printed saved = pressAndCapture(GLFW_KEY_F12);
    // Only the prefix is checked, since the number depends on the screenshots other tests have
    // left in the shared directory.
    EXPECT_THAT(saved.out, StartsWith("Saved screenshot screenshot-"));
    EXPECT_EQ(saved.err, "");
}
