#pragma once
#include <glm/glm.hpp>

// Where the camera and the lights go in a scene read from a user's file,
// from the scene's world bounds alone.
struct SceneFraming {
    static constexpr float demoHallExtent = 27.0f;  // the demo hall's largest side, in units
    static constexpr float cornerFovyDegrees = 70.0f;
    // A scene lower than this share of its width is flat: its lights hang above it.
    static constexpr float flatness = 0.25f;

    // A camera at a raised corner looking at the centre of the bounds, far
    // enough back that the bounding sphere fills the view.
    static glm::mat4 cornerCameraPose(const glm::vec3& boundsMin, const glm::vec3& boundsMax, float aspect);
    // Light `index` (0 or 1) above the centre, inside the bounds (or, for a
    // flat scene, as high as half its width), looking straight down; the
    // second sits a quarter of the footprint towards a corner.
    static glm::mat4 lightPose(const glm::vec3& boundsMin, const glm::vec3& boundsMax, int index);
    // Units a second of the flight keys: the demo's speed, in proportion to the scene's size.
    static float flightSpeed(float extent, float demoSpeed);
};
