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
    // Where light `index` (0 or 1) hangs at first: above the centre, inside
    // the bounds (or, for a flat scene, as high as half its width); the
    // second a quarter of the footprint towards a corner.
    static glm::vec3 lightPosition(const glm::vec3& boundsMin, const glm::vec3& boundsMax, int index);
    // A light there would sit inside a solid (the scene is one closed object):
    // the height just above the bounds instead, where it lights the object's top.
    static float heightAboveTop(const glm::vec3& boundsMin, const glm::vec3& boundsMax);
    // The height from which a light looking down covers the whole footprint
    // with its shadow camera's 70-degree cone (and stays within its far plane),
    // at least just above the top: for the first light, which does not fall off
    // with distance, when no ceiling is over it.
    static float heightCoveringFootprint(const glm::vec3& boundsMin, const glm::vec3& boundsMax);
    static constexpr float shadowConeDegrees = 70.0f;  // the lights' shadow cameras (Light)
    static constexpr float shadowFar = 50.0f;
    // A light at `position` looking straight down.
    static glm::mat4 lightPose(const glm::vec3& position);
    // Units a second of the flight keys: the demo's speed, in proportion to the scene's size.
    static float flightSpeed(float extent, float demoSpeed);
};
