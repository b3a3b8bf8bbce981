/*
 * Lays the flare line from the sun to its mirror image about p, the point on the view ray as far
 * from the camera as the sun is. The matrix moves the origin to p, turns local x onto the
 * direction e and scales by the distance h. Local x = -1 therefore falls on the sun and +1 just as
 * far beyond p. The same positions yield the glare.
 */
#include "scene/LensFlare.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "scene/Camera.h"

namespace {

const float radiansToDegrees = 57.29578f;
const float degreesToRadians = 0.017453292f;
// A line collapsed before any usable axis was seen still turns about a unit axis.
const glm::vec3 fallbackAxis(0.0f, 0.0f, 1.0f);

}  // namespace

LensFlare::LensFlare(glm::vec4 flareColor) : Object(MeshType::LensFlare), color(flareColor) {}

void LensFlare::update(float) {}

void LensFlare::calculateLensflare() {
    if (!camera || !sun) return;
    const glm::vec3 s = sun->position();
    const glm::vec3 c = camera->position();
    const glm::vec3 d = camera->ViewDirection();

    const float distance = glm::length(s - c);
    const glm::vec3 p = c + d * distance;
    const glm::vec3 v = p - s;
    const float h = glm::length(v);
    const glm::vec3 e = h > 0.0f ? v / h : glm::vec3(1.0f, 0.0f, 0.0f);

    // (1,0,0) x e: the axis that turns the line's local x onto e.
    glm::vec3 axis(0.0f, -e.z, e.y);
    float angleDegrees;
    if (glm::length(axis) > 0.00001f) {
        angleDegrees = std::acos(e.x) * radiansToDegrees;
        lastAxis = axis;
    } else {
        // With e along local x the cross product vanishes. Any axis perpendicular to x then
        // serves, and both choices here have x = 0.
        axis = glm::length(lastAxis) > 0.0f ? lastAxis : fallbackAxis;
        angleDegrees = e.x > 0.0f ? 0.1f : 180.0f;
    }

    glm::mat4 m = glm::translate(glm::mat4(1.0f), p);
    m = glm::rotate(m, angleDegrees * degreesToRadians, glm::normalize(axis));
    m = glm::scale(m, glm::vec3(h));
    setModelMatrix(m);

    // The cosine between view direction and sun, for a unit d. A facing of 1 gives glare 1, 0.9
    // gives 0.5, and 0.8 or less gives 0.
    const float facing = distance > 0.0f ? glm::dot((s - c) / distance, d) : 1.0f;
    glare = std::max((facing - 0.8f) * 5.0f, 0.0f);
}
