#include "GlContext.h"

#include <string>

namespace testing_support {

GLFWwindow* sharedGlWindow(std::string* error) {
    static GLFWwindow* window = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!glfwInit()) {
            failure = "glfwInit failed (is DISPLAY set? run GL tests under xvfb-run)";
        } else {
            glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            window = glfwCreateWindow(1280, 768, "Pyrelle tests", nullptr, nullptr);
            glfwDefaultWindowHints();
            if (!window) {
                failure = "could not create a 4.4 core GL context";
            } else {
                glfwMakeContextCurrent(window);
                glewExperimental = GL_TRUE;
                GLenum status = glewInit();
                glGetError();  // glewInit may leave GL_INVALID_ENUM behind on core contexts
                if (status != GLEW_OK) {
                    failure = "glewInit failed";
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
