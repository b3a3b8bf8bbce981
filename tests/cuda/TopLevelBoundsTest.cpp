// The world boxes by which the tracer skips top-level nodes: a node is skipped
// only when the ray cannot meet its box before the nearest hit so far.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bvh/BvhTraversal.h"
#include "bvh/WideBvh.h"
#include "cuda/TopLevelBounds.h"

namespace {

glm::vec3 inverseOf(const glm::vec3& d) {
    return glm::vec3(BvhTraversal::reciprocalOfClamped(d.x), BvhTraversal::reciprocalOfClamped(d.y),
                     BvhTraversal::reciprocalOfClamped(d.z));
}

TEST(TopLevelBounds, SkipsANodeOnlyWhenTheRayCannotMeetItsBoxBeforeTheNearestHit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    TopLevelBounds bounds;
    bounds.setBox(0, glm::vec3(0.0f), glm::vec3(1.0f));                          // the unit cube
    bounds.setBox(1, glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f));  // flat: a square at x = 2
    bounds.setBox(2, glm::vec3(-inf), glm::vec3(inf));                           // not finite: always walked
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

// A wave's test of one box against many rays at once (eight at a time where
// the processor has AVX2) names exactly the rays mayHit lets through: rays
// grazing faces and edges, axis-parallel ones, from inside, with nearest hits
// just before and after the box, and with NaN and infinite parts.
TEST(TopLevelBounds, AWavesTestNamesTheRaysMayHitLetsThrough) {
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    TopLevelBounds bounds;
    bounds.setBox(0, glm::vec3(0.0f), glm::vec3(1.0f));
    bounds.setBox(1, glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f));
    bounds.setBox(2, glm::vec3(-inf), glm::vec3(inf));
    std::vector<float> ox, oy, oz, ix, iy, iz, hitT;
    auto add = [&](const glm::vec3& o, const glm::vec3& d, float t) {
        const glm::vec3 inverse = inverseOf(d);
        ox.push_back(o.x), oy.push_back(o.y), oz.push_back(o.z);
        ix.push_back(inverse.x), iy.push_back(inverse.y), iz.push_back(inverse.z);
        hitT.push_back(t);
    };
    const glm::vec3 origins[] = {{-1, 0.5f, 0.5f},   {-1, 1.0f, 0.5f},  {0.5f, 0.5f, 0.5f},
                                 {0, 0, -3},         {-1, -1, -1},      {2.0f, -1.0f, 0.5f},
                                 {1.0f, 1.0f, 1.0f}, {nan, 0.5f, 0.5f}, {-inf, 0.5f, 0.5f}};
    const float distances[] = {1e30f, 0.9f, 1.0f, 1.0001f, 3.0f, nan, inf};
    for (const glm::vec3& o : origins)
        for (int d = 0; d < 27; ++d)
            for (float t : distances)
                add(o, glm::vec3(float(d % 3 - 1), float(d / 3 % 3 - 1), float(d / 9 - 1)), t);
    add({-1, 0.5f, 0.5f}, {1, nan, 0}, 1e30f);
    const size_t rays = ox.size();
    for (std::vector<float>* plane : {&ox, &oy, &oz, &ix, &iy, &iz, &hitT})
        plane->resize((rays + 7) / 8 * 8, 0.0f);

    // The test follows the walks' instruction set: both are checked.
    const WideBvhWalk::InstructionSet chosen = WideBvh::walkInUse();
    for (auto set : {WideBvhWalk::InstructionSet::Portable, WideBvhWalk::InstructionSet::Avx2}) {
        if (!WideBvhWalk::supported(set)) continue;
        WideBvh::useWalk(set);
        for (uint32_t node : {0u, 1u, 2u, 7u}) {
            // Every count from a part of one group of eight to all rays.
            for (size_t count : {size_t(5), size_t(8), size_t(13), rays}) {
                const TopLevelBounds::RayPlanes planes{ox.data(), oy.data(), oz.data(),   ix.data(),
                                                       iy.data(), iz.data(), hitT.data(), int(count)};
                std::vector<int16_t> members(count);
                members.resize(size_t(bounds.raysThatMayHit(node, planes, members.data())));
                std::vector<int16_t> expected;
                for (size_t i = 0; i < count; ++i)
                    if (bounds.mayHit(node, {ox[i], oy[i], oz[i]}, {ix[i], iy[i], iz[i]}, hitT[i]))
                        expected.push_back(int16_t(i));
                EXPECT_EQ(members, expected)
                    << WideBvhWalk::name(set) << ", node " << node << ", " << count << " rays";
            }
        }
    }
    WideBvh::useWalk(chosen);
}
