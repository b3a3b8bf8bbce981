#pragma once
// A hidden GLFW window with a 4.4 core context, shared by every GL test of one
// test binary. Tests that need GL derive their fixture from GlTest: when no
// context can be made the test fails (it never skips).
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace testing_support {

// Makes (once per process) the shared hidden window and makes its context
// current. Returns null, with the reason in `error`, when that is impossible.
GLFWwindow* sharedGlWindow(std::string* error = nullptr);

}  // namespace testing_support

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    GLFWwindow* window = nullptr;
};
