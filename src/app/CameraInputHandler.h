#pragma once

class Camera;
class Renderer;
struct GLFWwindow;

// Flies the main camera from the keyboard and the mouse, polled once a frame:
// held keys move and turn it in its own axes, a left-button drag turns it with
// the cursor pinned and hidden. Any manual control stops the camera's path.
class CameraInputHandler {
public:
    static constexpr float moveSpeed = 2.0f;    // units per second
    static constexpr float turnSpeed = 30.0f;   // degrees per second
    static constexpr float zoomSpeed = 50.0f;   // degrees of field of view per second
    static constexpr double dragDegrees = 0.1;  // per screen unit of cursor movement

    // Reads the keys and the mouse of `renderer`'s window (whichever it has at the time).
    CameraInputHandler(Camera* camera, const Renderer* renderer) : camera(camera), renderer(renderer) {}

    void handleInput(float dt);

    Camera* camera;
    float flightSpeed = moveSpeed;  // units per second of the flight keys; follows a user's scene's size
    double lastCursorX = 0.0;
    double lastCursorY = 0.0;
    bool mouseCaptured = false;

private:
    const Renderer* renderer;
    void handleKeys(GLFWwindow* window, float dt);
    void handleMouse(GLFWwindow* window);
};
