#pragma once
#include <string>

class Camera;
class Light;
struct GLFWwindow;

// The keyboard shortcuts: one GLFW key callback that saves and restores camera
// poses, places lights at the camera, prints diagnostics, saves screenshots and
// flips the run-time switches. It acts on presses only, never on key repeats.
// Escape asks the window to close, which ends the frame loop after the frame.
class ShortcutInputHandler {
public:
    static constexpr const char* cameraPoseFile = "cameraPoseFile.tmp";
    static constexpr const char* light0PoseFile = "light0PoseFile.tmp";
    static constexpr const char* light1PoseFile = "light1PoseFile.tmp";

    static void enableShortcuts();
    static void disableShortcuts();

    // Stops the camera's path and, when the file exists, takes the pose in it;
    // a short file keeps what it does not hold. False when there is no file,
    // and when its pose is refused (see Camera::loadPoseFromFile).
    static bool loadCameraPose(Camera* camera, const std::string& fileName);
    // Ctrl+G: writes the camera's pose file; a file that cannot be written is
    // reported (the file is left as it was) and false is returned.
    static bool saveCameraPose(Camera* camera, const std::string& fileName);
    // The light takes the camera's own matrix, which is also written to the
    // light's pose file; a file that cannot be written is reported and left as
    // it was.
    static void placeLightAtCamera(Light* light, Camera* camera, const char* poseFile);
    static void printCameraPose(Camera* camera);
    static void printTimings();
    // Saves the shown image as the next free "screenshot-NNNN.jpg" in the
    // working directory and prints its name; an image that cannot be saved is
    // reported on the error stream instead, and the program goes on.
    static void saveScreenshot();
    // "screenshot-0001" or the first number after it whose .jpg does not exist;
    // empty when all 9999 are taken.
    static std::string nextScreenshotName();
};

// The GLFW key callback that enableShortcuts installs.
void zarvoShortcutHandlerFunction(GLFWwindow* window, int key, int scancode, int action, int mods);
