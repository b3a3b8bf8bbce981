/*
 * Turns key presses in the renderer's window into actions on the application, its camera, lights
 * and passes. enableShortcuts installs the GLFW callback, which reaches everything else through
 * Application::instance(), so the application and its window must exist first. Poses go to and
 * from files, diagnostics go to standard output, and failed writes are reported on the error
 * stream without stopping the program.
 */
#include "app/ShortcutInputHandler.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <iostream>

#include "app/Application.h"
#include "app/IngameGui.h"
#include "app/Renderer.h"
#include "frame/FrameStages.h"
#include "passes/RenderPass.h"
#include "scene/Camera.h"
#include "scene/GlmHelper.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "scene/PoseFile.h"
#include "scene/Util.h"

namespace {

// Null when the scene is not built yet or has too few lights; with a single light, index 1 gives
// null and the K key does nothing.
Light* sceneLight(size_t index) {
    ObjectManager* scene = Application::instance()->objectManager();
    if (!scene || index >= scene->lights.size()) return nullptr;
    return scene->lights[index];
}

// Passes that later work brings may still be absent: toggling one is then a no-op.
void togglePass(RenderPass* pass, const char* messagePrefix) {
    if (!pass) return;
    // Renderer::renderTimed checks this flag, so a pass switched off is neither drawn nor timed
    // from the next time its stage comes up.
    pass->enabled = !pass->enabled;
    std::cout << messagePrefix << (pass->enabled ? 1 : 0) << std::endl;
}

void cameraPoseKey(Camera* camera, int mods) {
    if (!camera) return;
    // Tests the Control bit alone, so Control with Shift also saves; a press without Control
    // loads.
    if (mods & GLFW_MOD_CONTROL)
        ShortcutInputHandler::saveCameraPose(camera, ShortcutInputHandler::cameraPoseFile);
    else
        ShortcutInputHandler::loadCameraPose(camera, ShortcutInputHandler::cameraPoseFile);
}

void lightKey(size_t lightIndex, const char* poseFile) {
    Light* light = sceneLight(lightIndex);
    Camera* camera = Application::instance()->camera();
    if (light && camera) ShortcutInputHandler::placeLightAtCamera(light, camera, poseFile);
}

}  // namespace

void ShortcutInputHandler::enableShortcuts() {
    // GLFW keeps one key callback per window, so this replaces whichever was set before.
    glfwSetKeyCallback(Application::instance()->renderer()->window, zarvoShortcutHandlerFunction);
}

void ShortcutInputHandler::disableShortcuts() {
    glfwSetKeyCallback(Application::instance()->renderer()->window, nullptr);
}

void zarvoShortcutHandlerFunction(GLFWwindow* window, int key, int, int action, int mods) {
    // Drops releases and the repeats of a held key, so a switch flips once per press.
    if (action != GLFW_PRESS) return;
    // From the press event, not the key's state when the frame loop looks:
    // a tap shorter than a frame is released again by then.
    if (key == GLFW_KEY_ESCAPE) {
        // Only raises the window's close flag; whoever checks that flag has to end the run. Escape
        // is handled before the application is looked up, so it does not depend on it.
        if (window) glfwSetWindowShouldClose(window, GLFW_TRUE);
        return;
    }
    Application* application = Application::instance();
    Renderer* renderer = application->renderer();
    switch (key) {
    case GLFW_KEY_G: cameraPoseKey(application->camera(), mods); break;
    // K is the second light and L the first, each with a pose file of its own.
    case GLFW_KEY_K: lightKey(1, ShortcutInputHandler::light1PoseFile); break;
    case GLFW_KEY_L: lightKey(0, ShortcutInputHandler::light0PoseFile); break;
    case GLFW_KEY_P: ShortcutInputHandler::printCameraPose(application->camera()); break;
    case GLFW_KEY_T: ShortcutInputHandler::printTimings(); break;
    case GLFW_KEY_V: renderer->switchUsingVSync(application->ingameGui()); break;
    case GLFW_KEY_PAUSE: application->switchPaused(); break;
    case GLFW_KEY_F1: application->switchEnvironmentMapping(); break;
    case GLFW_KEY_F2:
        if (IngameGui* gui = application->ingameGui()) gui->switchPerformanceStatsVisibility();
        break;
    case GLFW_KEY_F3: application->switchIndirectLightMode(); break;
    case GLFW_KEY_F4: application->switchTextureFiltering(); break;
    case GLFW_KEY_F5: application->switchMipMapping(); break;
    case GLFW_KEY_F12: ShortcutInputHandler::saveScreenshot(); break;
    default:
        // The frame table's switches (F9 particles, F10 debug drawing, F11 post-processing).
        if (const FrameStageRow* stage = stageSwitchedBy(key))
            togglePass(renderer->stagePass(stage->stage), stage->switchMessage);
        break;
    }
}

// ---- Poses ---------------------------------------------------------------------

bool ShortcutInputHandler::loadCameraPose(Camera* camera, const std::string& fileName) {
    // Comes before the file check, so the camera leaves its animated path even when there is no
    // pose to load. It then stays where it is and the result is false.
    camera->animated = false;
    if (!fileExists(fileName)) return false;
    return camera->loadPoseFromFile(fileName);
}

bool ShortcutInputHandler::saveCameraPose(Camera* camera, const std::string& fileName) {
    std::string error;
    if (camera->savePoseToFile(fileName, &error)) return true;
    std::cerr << "ShortcutInputHandler::saveCameraPose: cannot write '" << fileName << "': " << error
              << "; the file is left as it was" << std::endl;
    return false;
}

void ShortcutInputHandler::placeLightAtCamera(Light* light, Camera* camera, const char* poseFile) {
    const glm::mat4 pose = camera->modelMatrix();
    // The light moves before the file is written, so a failed write loses only the stored pose,
    // not the new placement.
    light->setModelMatrix(pose);
    std::string error;
    if (!PoseFile::write(poseFile, pose, nullptr, &error))
        std::cerr << "ShortcutInputHandler::placeLightAtCamera: cannot write '" << poseFile << "': " << error
                  << "; the file is left as it was" << std::endl;
    std::cout << "Light model matrix set to camera matrix: pos " << light->position()
              << " model matrix:" << std::endl
              << light->modelMatrix();
}

// ---- Diagnostics ------------------------------------------------------------------

void ShortcutInputHandler::printCameraPose(Camera* camera) {
    if (!camera) return;
    std::cout << "Camera: pos " << camera->position() << " model matrix:" << std::endl << camera->modelMatrix();
}

void ShortcutInputHandler::printTimings() {
    Application* application = Application::instance();
    Renderer* renderer = application->renderer();
    std::cout << "============= TIMINGS =============" << std::endl;
    std::printf("====== resolution: %4dx%-4d ======\n", renderer->width, renderer->height);
    std::printf("%-27s: %s\n", "timing", "average in microseconds");
    for (const TimingRow& timing : application->currentTimings())
        std::printf("%-27s: %9.2f\n", timing.name.c_str(), timing.averageUs);
    // Pushes the printf lines out at once; a redirected standard output would otherwise hold them
    // in its buffer.
    std::fflush(stdout);
}

// ---- Screenshots --------------------------------------------------------------------

std::string ShortcutInputHandler::nextScreenshotName() {
    char name[32];
    for (int number = 1; number <= 9999; ++number) {
        std::snprintf(name, sizeof(name), "screenshot-%04d", number);
        if (!fileExists(std::string(name) + ".jpg")) return name;
    }
    // The empty name means that all 9999 are taken; saveScreenshot reports that instead of
    // overwriting a picture.
    return "";
}

void ShortcutInputHandler::saveScreenshot() {
    std::string name = nextScreenshotName();
    if (name.empty()) {
        std::cerr << "ShortcutInputHandler::saveScreenshot: screenshot-0001.jpg to screenshot-9999.jpg all exist"
                  << std::endl;
        return;
    }
    std::string error;
    // The image comes from the output framebuffer at the renderer's current size, so it shows what
    // the passes last drew there.
    if (!Application::instance()->renderer()->writeFrontBufferToFile(name, &error)) {
        std::cerr << "ShortcutInputHandler::saveScreenshot: cannot save " << name << ".jpg: " << error
                  << std::endl;
        return;
    }
    std::cout << "Saved screenshot " << name << ".jpg" << std::endl;
}
