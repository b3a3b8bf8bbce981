#pragma once
// Why a window with a 4.4 core context could not be made, in words a log reader
// can act on: the X display could not be opened, or it was opened but gave no
// 4.4 core context. Shared by the program and the GL test fixture.
#include <string>

// The last error GLFW reported on this thread ("" when none), clearing it.
std::string takeGlfwError();

// One line naming what failed. `displayOpened` is whether glfwInit succeeded
// (GLFW opens the display there); `glfwError` is GLFW's own description.
std::string windowFailureReason(bool displayOpened, const std::string& glfwError);
