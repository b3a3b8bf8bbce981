#pragma once
// A visible window on the private display with keyboard focus and XTest input,
// handed to the input handlers as the renderer's window.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>

#include "PrivateDisplay.h"

class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Polls events for `seconds`, calling `frame(dt)` once per poll with the real time step.
    template <class Frame>
    void runFrames(double seconds, Frame frame);
    void runFrames(double seconds) {
        runFrames(seconds, [](float) {});
    }
    // The root-window position of a point of the window.
    void windowPointOnScreen(int x, int y, int* screenX, int* screenY);

    GLFWwindow* window = nullptr;
    std::unique_ptr<testing_support::FakeInput> input;
};

#include <chrono>
#include <thread>

template <class Frame>
void InputWindowTest::runFrames(double seconds, Frame frame) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        glfwPollEvents();
        const Clock::time_point now = Clock::now();
        frame(std::chrono::duration<float>(now - last).count());
        last = now;
    }
}
