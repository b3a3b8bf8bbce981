// Flying the camera through the window system: XTest presses real keys and
// buttons on a private X server, GLFW receives them as a user's, and the
// handler polls them once a frame.
#include <X11/keysym.h>

#include <glm/glm.hpp>

#include <cmath>

#include "InputWindow.h"
#include "app/CameraInputHandler.h"
#include "scene/Camera.h"

namespace {

constexpr unsigned kLeftButton = 1;

class CameraInputTest : public InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        // Turned about two axes, the camera looks along no world axis, so moving along a fixed
        // axis instead of the view would show up in the tests.
        camera.rotateY(30.0f);
        camera.rotateX(-10.0f);
        camera.setPosition(1.0f, 2.0f, 3.0f);
        camera.animated = true;  // as on its path at start-up
    }
    // Runs frames through the handler; adds the time `key` was seen held to `held`.
    void fly(double seconds, int key = GLFW_KEY_UNKNOWN, double* held = nullptr) {
        runFrames(seconds, [&](float dt) {
            // The key is sampled just before the handler runs with the same dt, so `held` sums
            // real frame times, not the requested seconds. With `held` null the key is never
            // queried, so GLFW_KEY_UNKNOWN does not reach glfwGetKey.
            if (held && glfwGetKey(window, key) == GLFW_PRESS) *held += dt;
            handler.handleInput(dt);
        });
    }
    Camera camera{70.0f, 0.01f, 1000.0f, nullptr};
    // Declared after `camera` because members are initialised in order and the handler takes its
    // address.
    CameraInputHandler handler{&camera};
};

double degreesBetween(const glm::vec3& a, const glm::vec3& b) {
    // Both vectors must be unit length. Rounding can push their dot product just above 1, where
    // acos would return NaN, hence the cap.
    return std::acos(std::min(1.0, double(glm::dot(a, b)))) * 180.0 / M_PI;
}

}  // namespace

TEST_F(CameraInputTest, HoldingWForASecondFliesTwoUnitsAlongTheViewDirection) {
    const glm::vec3 start = camera.position();
    const glm::vec3 view = camera.ViewDirection();
    double held = 0.0;
    input->key(XK_w, true);
    fly(1.0, GLFW_KEY_W, &held);
    input->key(XK_w, false);
    // Frames run on after the release so that it can arrive; any in which the key still reads as
    // pressed are added to `held`.
    fly(0.2, GLFW_KEY_W, &held);

    const glm::vec3 moved = camera.position() - start;
    EXPECT_NEAR(held, 1.0, 0.25) << "the key was held about a second";
    // Measured against the time seen, not the time asked for: 1.04 s held must give 2.08 units.
    EXPECT_NEAR(glm::length(moved), 2.0 * held, 1e-3) << "two units per second held, whatever the frame rate";
    EXPECT_GT(glm::dot(glm::normalize(moved), view), 0.99999f) << "straight ahead";
    EXPECT_LT(degreesBetween(camera.ViewDirection(), view), 1e-3) << "flying does not turn";
    EXPECT_FALSE(camera.animated) << "manual control stops the path";
}

TEST_F(CameraInputTest, HoldingWAndSTogetherStaysInPlace) {
    const glm::vec3 start = camera.position();
    input->key(XK_w, true);
    input->key(XK_s, true);
    fly(0.5);
    input->key(XK_w, false);
    input->key(XK_s, false);
    fly(0.1);
    EXPECT_LT(glm::length(camera.position() - start), 1e-4f);
    // Opposing keys still count as manual control, even with no net movement.
    EXPECT_FALSE(camera.animated);
}

TEST_F(CameraInputTest, DraggingTenUnitsLeftTurnsOneDegreeLeftWithTheCursorPinned) {
    int centreX = 0, centreY = 0;
    windowPointOnScreen(320, 240, &centreX, &centreY);
    input->moveTo(centreX, centreY);
    // Lets the pointer arrive before the press, so the drag starts from this point.
    fly(0.1);
    const glm::vec3 view = camera.ViewDirection();

    input->button(kLeftButton, true);
    fly(0.1);
    EXPECT_TRUE(handler.mouseCaptured);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    EXPECT_LT(degreesBetween(camera.ViewDirection(), view), 1e-4) << "pressing alone does not turn";

    input->moveTo(centreX - 10, centreY);
    // Ten units for one degree is 0.1 degree per unit. The offset must count once, though several
    // frames run here.
    fly(0.1);
    int x = 0, y = 0;
    input->pointer(&x, &y);
    EXPECT_EQ(x, centreX) << "the cursor went back to where the drag began";
    EXPECT_EQ(y, centreY);

    input->button(kLeftButton, false);
    fly(0.1);
    EXPECT_FALSE(handler.mouseCaptured);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL) << "shown again on release";

    const glm::vec3 turned = camera.ViewDirection();
    EXPECT_NEAR(degreesBetween(turned, view), 1.0, 1e-3);
    // About the camera's own Y axis: towards its left, not up or down.
    const glm::vec3 left = -glm::normalize(glm::vec3(camera.modelMatrix()[0]));
    // Column 0 is the camera's X axis after the turn. The change in view lies half the turn from
    // it, 0.5 degrees, whose cosine of about 0.99996 clears the limit.
    EXPECT_GT(glm::dot(glm::normalize(turned - view), left), 0.999f);
    EXPECT_FALSE(camera.animated);
}
