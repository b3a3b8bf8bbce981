#pragma once
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

// Keyframed paths for the camera tour and the sweeping light, written as
// Collada files in their Z-up, centimetre frame, and the default pose of light 0.
namespace Animations {

struct Key {
    float time;           // seconds
    glm::mat4 transform;  // in the scene's frame: Y up, metres; the object looks down its -Z
};

std::vector<Key> cameraTour();
std::vector<Key> lightSweep();

// A Collada document with one node animated by one channel of matrix keys.
std::string colladaText(const std::vector<Key>& keys, const std::string& nodeName);

// Light 0 high above the court, looking down at the boxes: 16 little-endian floats.
glm::mat4 lightZeroPose();
std::string poseFileBytes(const glm::mat4& pose);

}  // namespace Animations
