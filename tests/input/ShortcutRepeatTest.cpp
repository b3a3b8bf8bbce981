// A shortcut key held down fires once, although the window system repeats it.
#include <X11/keysym.h>

#include <string>

#include "InputWindow.h"
#include "app/Application.h"
#include "app/ShortcutInputHandler.h"

namespace {

int presses = 0, repeats = 0;

// Counts what GLFW delivers for F1, then hands every event to the program's callback.
void countingCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (key == GLFW_KEY_F1) {
        if (action == GLFW_PRESS) ++presses;
        if (action == GLFW_REPEAT) ++repeats;
    }
    zarvoShortcutHandlerFunction(window, key, scancode, action, mods);
}

class ShortcutRepeatTest : public InputWindowTest {};

}  // namespace

TEST_F(ShortcutRepeatTest, AHeldShortcutKeyFiresOnce) {
    input->enableKeyRepeat(100, 20);
    glfwSetKeyCallback(window, countingCallback);
    Application* application = Application::instance();
    const bool before = application->environmentMapping;

    testing::internal::CaptureStdout();
    input->key(XK_F1, true);
    runFrames(0.8);
    input->key(XK_F1, false);
    runFrames(0.1);
    const std::string output = testing::internal::GetCapturedStdout();
    glfwSetKeyCallback(window, nullptr);

    ASSERT_GT(repeats, 3) << "the server sent no key repeats, so this test shows nothing";
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(output, "Switched environment mapping off.\n");
    EXPECT_NE(application->environmentMapping, before);
}
