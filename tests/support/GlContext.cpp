#include "GlContext.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/WindowFailure.h"

namespace testing_support {

namespace {

// A virtual X server that is starting or resetting refuses connections for a
// moment, and on a machine loaded with parallel builds and test runs that
// moment can last seconds; a display that is really absent never answers.
// Retry the first kind with doubling pauses (0.2 s up to 3.2 s, 6.2 s in all),
// never the second.
bool openDisplay(std::string* glfwError) {
    constexpr int kAttempts = 6;
    const char* display = std::getenv("DISPLAY");
    const bool displayNamed = display && *display;
    for (int attempt = 1;; ++attempt) {
        if (glfwInit()) return true;
        *glfwError = takeGlfwError();
        if (!displayNamed || attempt == kAttempts) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200 << (attempt - 1)));
    }
}

}  // namespace

GLFWwindow* sharedGlWindow(std::string* error) {
    static GLFWwindow* window = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string glfwError;
        if (!openDisplay(&glfwError)) {
            failure = windowFailureReason(false, glfwError) + "; run GL tests under xvfb-run";
        } else {
            glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            window = glfwCreateWindow(1280, 768, "Pyrelle tests", nullptr, nullptr);
            glfwDefaultWindowHints();
            if (!window) {
                failure = windowFailureReason(true, takeGlfwError());
            } else {
                glfwMakeContextCurrent(window);
                glewExperimental = GL_TRUE;
                GLenum status = glewInit();
                glGetError();  // glewInit may leave GL_INVALID_ENUM behind on core contexts
                if (status != GLEW_OK) {
                    failure = std::string("glewInit failed: ") +
                              reinterpret_cast<const char*>(glewGetErrorString(status));
                    window = nullptr;
                }
            }
        }
    }
    if (window) glfwMakeContextCurrent(window);
    if (error) *error = failure;
    return window;
}

}  // namespace testing_support

void GlTest::SetUp() {
    std::string error;
    window = testing_support::sharedGlWindow(&error);
    ASSERT_NE(window, nullptr) << "No GL context: " << error;
}
