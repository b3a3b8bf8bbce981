/*
 * Creates one GLFW window per process on the private X display, then hands it to the renderer and
 * gives it focus before each test. SetUp asks for the display first, because GLFW connects to
 * whatever DISPLAY names at the time it initialises.
 */
#include "InputWindow.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <string>

#include "app/Application.h"
#include "app/Renderer.h"

namespace {

// One window per process; the shortcut tests replace its key callback.
GLFWwindow* sharedInputWindow() {
    static GLFWwindow* window = nullptr;
    // When glfwInit or the window creation fails, the pointer stays null and the next call tries
    // again.
    if (window || !glfwInit()) return window;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
    window = glfwCreateWindow(640, 480, "Pyrelle input test", nullptr, nullptr);
    // Window hints persist inside GLFW, so they are reset for later windows.
    glfwDefaultWindowHints();
    return window;
}

}  // namespace

void InputWindowTest::SetUp() {
    std::string error;
    ASSERT_FALSE(testing_support::privateDisplay(&error).empty()) << error;
    window = sharedInputWindow();
    ASSERT_NE(window, nullptr) << "no window on the private display";
    Application::instance()->renderer()->window = window;
    input = std::make_unique<testing_support::FakeInput>();
    ASSERT_TRUE(input->connected());
    glfwFocusWindow(window);
    // Keyboard focus follows the pointer when no window holds it explicitly.
    int x = 0, y = 0;
    // The centre of the 640x480 window.
    windowPointOnScreen(320, 240, &x, &y);
    input->moveTo(x, y);
    runFrames(0.1);
}

void InputWindowTest::windowPointOnScreen(int x, int y, int* screenX, int* screenY) {
    input->toRoot(glfwGetX11Window(window), x, y, screenX, screenY);
}
