/*
 * Turns the object-space box of each top-level node into a padded world-space box for the ray test
 * in the header. A node starts out unbounded and becomes bounded only when the walk knows its box
 * and the transformed corners are finite. The derived trees must therefore match the bound arrays
 * before the build runs.
 */
#include "cuda/TopLevelBounds.h"

#include <cmath>

#include "bvh/SceneAccelerationNode.h"
#include "cuda/SceneWalk.h"

namespace {

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void TopLevelBounds::build(const SceneAccelerationNode* nodes, uint32_t count) {
    boxes.assign(nodes ? count : 0, Box{});
    // A node skipped here keeps the default box, which is unbounded.
    for (uint32_t n = 0; n < boxes.size(); ++n) {
        glm::vec3 lo, hi;
        if (!uploadedHierarchyBounds(nodes[n].nodeOffset, lo, hi)) continue;
        const glm::mat4 objectToWorld = glm::inverse(nodes[n].worldToObject);
        // The inverted start values let the first corner set both ends.
        glm::vec3 worldLo(INFINITY), worldHi(-INFINITY);
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of the corner number pick the ends: corner 5 (binary 101) is hi.x,
            // lo.y, hi.z.
            const glm::vec3 p(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
            const glm::vec3 w = glm::vec3(objectToWorld * glm::vec4(p, 1.0f));
            worldLo = glm::min(worldLo, w);
            worldHi = glm::max(worldHi, w);
        }
        setBox(n, worldLo, worldHi);
    }
}

void TopLevelBounds::setBox(uint32_t node, const glm::vec3& lo, const glm::vec3& hi) {
    // Nodes added in between get the unbounded default box.
    if (node >= boxes.size()) boxes.resize(node + 1);
    Box& box = boxes[node];
    box.unbounded = !finite(lo) || !finite(hi);
    if (box.unbounded) return;
    // Room for the rounding of the matrices, the object-space ray and the
    // corners: far more than float arithmetic loses at these magnitudes.
    const glm::vec3 magnitude = glm::max(glm::abs(lo), glm::abs(hi)) + (hi - lo);
    // A box from (0,0,0) to (10,2,1) has magnitude (20,4,2), so its pad is about 0.002. The
    // constant term pads even a point at the origin.
    const float pad = 1.0e-4f * glm::max(glm::max(magnitude.x, magnitude.y), magnitude.z) + 1.0e-6f;
    box.lo = lo - pad;
    box.hi = hi + pad;
}
