// Pose files: the camera's and the first light's raw float files.
#include "FuzzData.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::enterWorkDir();
    fuzzing::writeInput("pose.tmp", data, size);
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
    camera.loadPoseFromFile("pose.tmp");
    Light light(nullptr);
    ObjectManager::loadLightPose(&light, "pose.tmp");
    return 0;
}
