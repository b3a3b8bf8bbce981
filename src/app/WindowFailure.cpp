/*
 * Words the log line for a window that could not be made: one function fetches and clears GLFW's
 * pending error, the other picks the cause and appends the error text it is given.
 */
#include "app/WindowFailure.h"

#include <GLFW/glfw3.h>

#include <cstdlib>

std::string takeGlfwError() {
    const char* description = nullptr;
    if (glfwGetError(&description) == GLFW_NO_ERROR || !description) return "";
    return description;
}

std::string windowFailureReason(bool displayOpened, const std::string& glfwError) {
    std::string reason;
    if (!displayOpened) {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY is worded like an unset one.
        reason = display && *display ? "the X display \"" + std::string(display) + "\" could not be opened"
                                     : "no X display (DISPLAY is not set)";
    } else {
        reason = "the display gave no OpenGL 4.4 core context";
    }
    if (!glfwError.empty()) reason += " (GLFW: " + glfwError + ")";
    return reason;
}
