#include "scene/SceneFraming.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace {
const glm::vec3 raisedCorner(1.0f, 0.7f, 1.0f);
const float radiansPerDegree = 0.017453292f;
}  // namespace

glm::mat4 SceneFraming::cornerCameraPose(const glm::vec3& boundsMin, const glm::vec3& boundsMax, float aspect) {
    const glm::vec3 centre = 0.5f * (boundsMin + boundsMax);
    const float radius = std::max(0.5f * glm::length(boundsMax - boundsMin), 1e-3f);
    // The narrower of the two angles decides how far back the sphere fits.
    const float halfFovy = 0.5f * cornerFovyDegrees * radiansPerDegree;
    const float halfNarrowest = aspect < 1.0f ? std::atan(std::tan(halfFovy) * aspect) : halfFovy;
    const float distance = radius / std::sin(halfNarrowest);
    const glm::vec3 eye = centre + glm::normalize(raisedCorner) * distance;
    return glm::inverse(glm::lookAt(eye, centre, glm::vec3(0.0f, 1.0f, 0.0f)));
}

glm::vec3 SceneFraming::lightPosition(const glm::vec3& boundsMin, const glm::vec3& boundsMax, int index) {
    const glm::vec3 size = boundsMax - boundsMin;
    const glm::vec3 centre = 0.5f * (boundsMin + boundsMax);
    const float footprint = std::max(size.x, size.z);
    // Just under the top of the bounds (a hall's ceiling); over a scene too
    // flat for that, as high as half its width, so the shadow cone covers it.
    const float height = size.y < flatness * footprint ? 0.5f * footprint : 0.9f * size.y;
    glm::vec3 position(centre.x, boundsMin.y + height, centre.z);
    if (index == 1) position += glm::vec3(0.25f * size.x, 0.0f, 0.25f * size.z);
    return position;
}

float SceneFraming::heightAboveTop(const glm::vec3& boundsMin, const glm::vec3& boundsMax) {
    const glm::vec3 size = boundsMax - boundsMin;
    return boundsMax.y + 0.05f * std::max(size.x, std::max(size.y, size.z));
}

float SceneFraming::heightCoveringFootprint(const glm::vec3& boundsMin, const glm::vec3& boundsMax) {
    const glm::vec3 size = boundsMax - boundsMin;
    const float halfDiagonal = 0.5f * std::sqrt(size.x * size.x + size.z * size.z);
    const float distance = halfDiagonal / std::tan(0.5f * shadowConeDegrees * radiansPerDegree);
    // The floor must stay inside the shadow camera's far plane.
    const float height = std::min(distance, 0.9f * shadowFar);
    return std::max(boundsMin.y + height, heightAboveTop(boundsMin, boundsMax));
}

glm::mat4 SceneFraming::lightPose(const glm::vec3& position) {
    // Its own -Z, along which it looks, turned to the world's -Y.
    return glm::rotate(glm::translate(glm::mat4(1.0f), position), -90.0f * radiansPerDegree,
                       glm::vec3(1.0f, 0.0f, 0.0f));
}

float SceneFraming::flightSpeed(float extent, float demoSpeed) {
    return extent > 0.0f ? demoSpeed * extent / demoHallExtent : demoSpeed;
}
