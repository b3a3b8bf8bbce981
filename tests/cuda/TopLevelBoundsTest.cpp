// The world boxes by which the tracer skips top-level nodes: a node is skipped
// only when the ray cannot meet its box before the nearest hit so far.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bvh/BvhTraversal.h"
#include "cuda/TopLevelBounds.h"

namespace {

glm::vec3 inverseOf(const glm::vec3& d) {
    return glm::vec3(BvhTraversal::reciprocalOfClamped(d.x), BvhTraversal::reciprocalOfClamped(d.y),
                     BvhTraversal::reciprocalOfClamped(d.z));
}

TEST(TopLevelBounds, SkipsANodeOnlyWhenTheRayCannotMeetItsBoxBeforeTheNearestHit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    TopLevelBounds bounds;
    bounds.setBox(0, glm::vec3(0.0f), glm::vec3(1.0f));                       // the unit cube
    bounds.setBox(1, glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f));  // flat: a square at x = 2
    bounds.setBox(2, glm::vec3(-inf), glm::vec3(inf));                      // not finite: always walked
    struct Case {
        const char* name;
        uint32_t node;
        glm::vec3 origin, direction;
        float hitT;
        bool mayHit;
    } cases[] = {
        {"towards the cube", 0, {-1, 0.5f, 0.5f}, {1, 0, 0}, 1e30f, true},
        {"away from the cube", 0, {-1, 0.5f, 0.5f}, {-1, 0, 0}, 1e30f, false},
        {"past the cube", 0, {-1, 2.0f, 0.5f}, {1, 0, 0}, 1e30f, false},
        {"from inside, any direction", 0, {0.5f, 0.5f, 0.5f}, {0, -1, 0}, 1e30f, true},
        {"nearest hit before the cube", 0, {-1, 0.5f, 0.5f}, {1, 0, 0}, 0.9f, false},
        {"nearest hit just at the cube", 0, {-1, 0.5f, 0.5f}, {1, 0, 0}, 1.0f, true},
        {"along a face plane", 0, {-1, 1.0f, 0.5f}, {1, 0, 0}, 1e30f, true},
        {"along an edge, axis-parallel", 0, {0.0f, 0.0f, -3.0f}, {0, 0, 1}, 1e30f, true},
        {"diagonal through a corner", 0, {-1, -1, -1}, {1, 1, 1}, 1e30f, true},
        {"towards a flat box", 1, {0.0f, 0.5f, 0.5f}, {1, 0, 0}, 1e30f, true},
        {"beside a flat box", 1, {0.0f, 1.5f, 0.5f}, {1, 0, 0}, 1e30f, false},
        {"in the plane of a flat box", 1, {2.0f, -1.0f, 0.5f}, {0, 1, 0}, 1e30f, true},
        {"an unbounded node", 2, {5, 5, 5}, {1, 0, 0}, 1e30f, true},
        {"a node without a box", 7, {5, 5, 5}, {1, 0, 0}, 1e30f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bounds.mayHit(c.node, c.origin, inverseOf(c.direction), c.hitT), c.mayHit) << c.name;
}

TEST(TopLevelBounds, BuildingWithoutNodesOrKnownHierarchiesSkipsNothing) {
    TopLevelBounds bounds;
    bounds.setBox(0, glm::vec3(0.0f), glm::vec3(1.0f));
    bounds.build(nullptr, 5);  // no nodes: no boxes, so no node is skipped
    EXPECT_TRUE(bounds.mayHit(0, glm::vec3(-1, 5, 5), inverseOf(glm::vec3(-1, 0, 0)), 1e30f));
}

}  // namespace
