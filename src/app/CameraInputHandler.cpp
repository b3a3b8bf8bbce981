#include "app/CameraInputHandler.h"

#include <GLFW/glfw3.h>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "scene/Camera.h"

namespace {

// What a held key does to the camera, given the frame's move, turn and zoom steps.
struct KeyAction {
    int key;
    void (*act)(Camera& camera, float move, float turn, float zoom);
};

// Tested in this order; every held key acts in the same frame.
const KeyAction keyActions[] = {
    {GLFW_KEY_A, [](Camera& c, float move, float, float) { c.translate(glm::vec3(-move, 0.0f, 0.0f)); }},
    {GLFW_KEY_W, [](Camera& c, float move, float, float) { c.translate(glm::vec3(0.0f, 0.0f, -move)); }},
    {GLFW_KEY_D, [](Camera& c, float move, float, float) { c.translate(glm::vec3(move, 0.0f, 0.0f)); }},
    {GLFW_KEY_S, [](Camera& c, float move, float, float) { c.translate(glm::vec3(0.0f, 0.0f, move)); }},
    {GLFW_KEY_Q, [](Camera& c, float, float turn, float) { c.rotateZ(turn); }},
    {GLFW_KEY_E, [](Camera& c, float, float turn, float) { c.rotateZ(-turn); }},
    {GLFW_KEY_LEFT_SHIFT, [](Camera& c, float move, float, float) { c.translate(glm::vec3(0.0f, -move, 0.0f)); }},
    {GLFW_KEY_SPACE, [](Camera& c, float move, float, float) { c.translate(glm::vec3(0.0f, move, 0.0f)); }},
    {GLFW_KEY_1, [](Camera& c, float, float, float zoom) { c.increaseFovy(-zoom); }},
    {GLFW_KEY_2, [](Camera& c, float, float, float zoom) { c.increaseFovy(zoom); }},
};

}  // namespace

void CameraInputHandler::handleInput(float dt) {
    GLFWwindow* window = renderer ? renderer->window : nullptr;
    if (!window || !camera) return;
    handleKeys(window, dt);
    handleMouse(window);
}

void CameraInputHandler::handleKeys(GLFWwindow* window, float dt) {
    const float move = flightSpeed * dt, turn = turnSpeed * dt, zoom = zoomSpeed * dt;
    for (const KeyAction& action : keyActions) {
        if (glfwGetKey(window, action.key) != GLFW_PRESS) continue;
        camera->animated = false;
        action.act(*camera, move, turn, zoom);
    }
}

// While the left button is down the cursor is warped back every frame, so the
// remembered position stays where the drag began and each frame turns the
// camera by the cursor's movement since the last one.
void CameraInputHandler::handleMouse(GLFWwindow* window) {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS) {
        camera->animated = false;
        camera->rotateY(float((lastCursorX - x) * dragDegrees));
        camera->rotateX(float((lastCursorY - y) * dragDegrees));
        glfwSetCursorPos(window, lastCursorX, lastCursorY);
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        mouseCaptured = true;
        return;
    }
    if (mouseCaptured) {
        mouseCaptured = false;
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
    lastCursorX = x;
    lastCursorY = y;
}
