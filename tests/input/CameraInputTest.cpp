// Flying the camera through the window system: XTest presses real keys and
// buttons on a private X server, GLFW receives them as a user's, and the
// handler polls them once a frame.
#include <X11/keysym.h>

#include <glm/glm.hpp>

#include <cmath>

#include "InputWindow.h"
#include "app/Application.h"
#include "app/CameraInputHandler.h"
#include "app/Renderer.h"
#include "scene/Camera.h"

namespace {

constexpr unsigned kLeftButton = 1;

class CameraInputTest : public InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        camera.rotateY(30.0f);
        camera.rotateX(-10.0f);
        camera.setPosition(1.0f, 2.0f, 3.0f);
        camera.animated = true;  // as on its path at start-up
    }
    // Runs frames through the handler; adds the time `key` was seen held to `held`.
    void fly(double seconds, int key = GLFW_KEY_UNKNOWN, double* held = nullptr) {
        runFrames(seconds, [&](float dt) {
            if (held && glfwGetKey(window, key) == GLFW_PRESS) *held += dt;
            handler.handleInput(dt);
        });
    }
    Camera camera{70.0f, 0.01f, 1000.0f, nullptr};
    CameraInputHandler handler{&camera, Application::instance()->renderer()};
};

double degreesBetween(const glm::vec3& a, const glm::vec3& b) {
    // Both vectors must be unit length. Rounding can push their dot product just above 1, where
    // acos would return NaN, hence the cap.
    return std::acos(std::min(1.0, double(glm::dot(a, b)))) * 180.0 / M_PI;
}

}  // namespace

// Every flight key, held alone from the same pose, against what it must do:
// move along one of the camera's own axes in one direction at two units per
// second, roll about the view axis at thirty degrees per second, or widen or
// narrow the field of view at fifty degrees per second, and nothing else.
TEST_F(CameraInputTest, EveryFlightKeyMovesTurnsOrZoomsAsItsTableRowSays) {
    struct KeyMotion {
        const char* name;
        unsigned long keysym;
        int key;
        glm::vec3 along;  // the direction of motion in the camera's own axes (x right, y up, -z ahead)
        float roll;       // +1: the up axis turns towards the camera's left; -1: towards its right
        float zoom;       // +1: the field of view widens; -1: it narrows
    } table[] = {
        {"W", XK_w, GLFW_KEY_W, {0, 0, -1}, 0, 0},
        {"S", XK_s, GLFW_KEY_S, {0, 0, 1}, 0, 0},
        {"A", XK_a, GLFW_KEY_A, {-1, 0, 0}, 0, 0},
        {"D", XK_d, GLFW_KEY_D, {1, 0, 0}, 0, 0},
        {"Space", XK_space, GLFW_KEY_SPACE, {0, 1, 0}, 0, 0},
        {"Left Shift", XK_Shift_L, GLFW_KEY_LEFT_SHIFT, {0, -1, 0}, 0, 0},
        {"Q", XK_q, GLFW_KEY_Q, {0, 0, 0}, 1, 0},
        {"E", XK_e, GLFW_KEY_E, {0, 0, 0}, -1, 0},
        {"1", XK_1, GLFW_KEY_1, {0, 0, 0}, 0, -1},
        {"2", XK_2, GLFW_KEY_2, {0, 0, 0}, 0, 1},
    };
    const glm::mat4 startPose = camera.modelMatrix();
    const float startFovy = 50.0f;  // zooming either way for up to 0.6 s stays inside (10, 90)
    const glm::vec3 right = glm::normalize(glm::vec3(startPose[0]));
    const glm::vec3 up = glm::normalize(glm::vec3(startPose[1]));
    const glm::vec3 back = glm::normalize(glm::vec3(startPose[2]));
    const glm::vec3 view = camera.ViewDirection();
    ASSERT_GT(glm::dot(view, -back), 0.99999f);
    for (const KeyMotion& row : table) {
        SCOPED_TRACE(row.name);
        camera.setModelMatrix(startPose);
        camera.setFovY(startFovy);
        camera.animated = true;
        double held = 0.0;
        input->key(row.keysym, true);
        fly(0.3, row.key, &held);
        input->key(row.keysym, false);
        fly(0.1, row.key, &held);
        ASSERT_GT(held, 0.15) << "the key was seen held";
        ASSERT_LT(held, 0.6);

        const glm::vec3 expectedMove = float(CameraInputHandler::moveSpeed * held) *
                                       (row.along.x * right + row.along.y * up + row.along.z * back);
        const glm::vec3 moved = camera.position() - glm::vec3(startPose[3]);
        EXPECT_LT(glm::length(moved - expectedMove), 1e-3f)
            << "moved " << moved.x << ", " << moved.y << ", " << moved.z << "; expected " << expectedMove.x << ", "
            << expectedMove.y << ", " << expectedMove.z;
        EXPECT_LT(degreesBetween(camera.ViewDirection(), view), 1e-3) << "no key turns the view away";

        // The roll: the signed angle from the old up axis to the new one, positive towards the left.
        const glm::vec3 newUp = glm::normalize(glm::vec3(camera.modelMatrix()[1]));
        const double rolled =
            std::atan2(double(glm::dot(newUp, -right)), double(glm::dot(newUp, up))) * 180.0 / M_PI;
        EXPECT_NEAR(rolled, row.roll * CameraInputHandler::turnSpeed * held, 1e-2);

        EXPECT_NEAR(camera.fovy - startFovy, row.zoom * CameraInputHandler::zoomSpeed * held, 1e-2);
        EXPECT_FALSE(camera.animated) << "manual control stops the path";
    }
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
