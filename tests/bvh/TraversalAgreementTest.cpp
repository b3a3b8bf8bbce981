// The whole structure checked against an independent brute-force ray caster:
// the serialised arrays walked exactly as the ray tracer walks them (slab
// tests, Woop tests, global slots) must find the same nearest hit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "BvhTestScenes.h"
#include "SceneTestObject.h"
#include "support/TempWorkDir.h"
#include "bvh/BvhManager.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"

namespace {

// Rays that skim the hall's columns: tangent to the cylinder, slightly jittered.
std::vector<bvhtest::TestRay> columnTangentRays(unsigned seed, int count) {
    // A fixed seed makes the same build trace the same rays on each run, so a failing ray can be
    // found again.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), jitter(-0.01f, 0.01f);
    std::vector<bvhtest::TestRay> rays;
    for (int i = 0; i < count; ++i) {
        // The remainder by 9 picks x from -16 to 16 in steps of 4, and parity picks the row. As 9
        // is odd, 18 successive rays reach 18 different columns: i = 0 gives x = -16, z = -5 and i
        // = 9 gives x = -16, z = 5.
        const glm::vec3 base(-16.0f + 4.0f * float(i % 9), 0.0f, (i % 2) ? 5.0f : -5.0f);
        const float phi = 6.2831853f * unit(random);
        const glm::vec3 touch =
            base + glm::vec3(0.5f * std::cos(phi), 6.5f * unit(random) + 0.2f, 0.5f * std::sin(phi));
        // The derivative of (cos phi, sin phi) is at right angles to the radius: at phi = 0 the
        // touch point lies 0.5 along +x and the ray runs along +z. The jitter, at most 0.01 on a
        // component, can make it cut a shallow chord instead of just touching.
        const glm::vec3 tangent =
            glm::normalize(glm::vec3(-std::sin(phi) + jitter(random), jitter(random), std::cos(phi)));
        // The tangent has unit length, so starting three units back puts the touch point at t = 3.
        rays.push_back({touch - 3.0f * tangent, tangent});
    }
    return rays;
}

// Walks the serialised arrays for each ray and adds the comparison to one running agreement, which
// the caller judges afterwards. The soup must be the one the hierarchy was built from, because
// triangles are compared by their number in it.
bvhtest::Agreement traceAll(const TriangleSoup& soup, const SerialisedBVH& bvh,
                            const std::vector<bvhtest::TestRay>& rays) {
    const bvhtest::BruteForceCaster caster(soup);
    bvhtest::Agreement agreement;
    for (const bvhtest::TestRay& ray : rays) {
        const BvhTraversal::Hit hit = bvhtest::traceSerialised(bvh, ray.origin, ray.direction);
        // A negative slot is a miss, and so is a distance of 1e5 or more; both are passed on as
        // triangle -1.
        const bool isHit = hit.slot >= 0 && hit.t < 1e5f;
        int triangle = -1;
        // The walk reports a slot, and triIndex maps it to the soup's triangle. The array is
        // addressed in bytes, four to a slot, so slot 3 reads bytes 12 to 15.
        if (isHit) std::memcpy(&triangle, bvh.triIndex.data() + size_t(hit.slot) * 4, 4);
        bvhtest::compare(soup, caster, ray, triangle, hit.t, agreement);
    }
    return agreement;
}

class TraversalAgreementTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so this object exists before the body builds
    // its hierarchy and lives until the body has ended.
    TempWorkDir workDir;
};

TEST_F(TraversalAgreementTest, SyntheticHallAgreesWithBruteForce) {
    const TriangleSoup hall = bvhtest::makeHall();
    std::unique_ptr<SerialisedBVH> bvh;
    bvhtest::capturedStdout([&] {
        bvh = std::make_unique<SerialisedBVH>(&hall);
        bvh->rebuildWithOffsets(0, 0);
    });
    std::vector<bvhtest::TestRay> rays = bvhtest::raysFor(hall.boundsMin, hall.boundsMax, 2024, 4000);
    const std::vector<bvhtest::TestRay> tangents = columnTangentRays(99, 1000);
    rays.insert(rays.end(), tangents.begin(), tangents.end());
    bvhtest::expectAgreement(traceAll(hall, *bvh, rays), "synthetic hall");
}

TEST_F(TraversalAgreementTest, DemoColumnHallAgreesWithBruteForce) {
    TriangleSoup model;
    std::string error;
    ASSERT_TRUE(bvhtest::loadModelSoup(bvhtest::demoModelPath(), model, error))
        << "the demo model " << bvhtest::demoModelPath()
        << " could not be read (the build generates it before the tests run): " << error;

    std::unique_ptr<SerialisedBVH> bvh;
    bvhtest::capturedStdout([&] {
        bvh = std::make_unique<SerialisedBVH>(&model);
        bvh->rebuildWithOffsets(0, 0);
    });
    // The depth comes from the builder's tree, not the serialised arrays. The check on it is an
    // EXPECT, so the rays are still compared when it fails.
    const int depth = bvhtest::maxLeafDepth(bvh->bvh->root);
    EXPECT_LE(depth, FW::BVH::maxDepth);
    std::printf("[ demo hall ] %d triangles, %d slots, deepest leaf at level %d\n", model.triangleCount(),
                bvh->slotCount(), depth);
    RecordProperty("deepestLeaf", depth);

    bvhtest::expectAgreement(traceAll(model, *bvh, bvhtest::raysFor(model.boundsMin, model.boundsMax, 7, 3000)),
                             "demo hall");
}

TEST_F(TraversalAgreementTest, TwoLevelSceneWithMovedObjectsAgreesWithBruteForce) {
    // The hall as static geometry, three moving pieces placed by rotations and
    // translations, and the brute force over all of it in world space.
    const TriangleSoup hall = bvhtest::makeHall();
    TriangleSoup crate;
    bvhtest::addBox(crate, {-1, -1, -1}, {1, 1, 1});
    const TriangleSoup slivers = bvhtest::makeCrossingSlivers(40);
    auto hallMesh = meshFromSoup(hall), crateMesh = meshFromSoup(crate), sliverMesh = meshFromSoup(slivers);

    // Each glm call multiplies on the right, so the last one acts on a point first: the third
    // placement shrinks and then moves, taking (1, 0, 0) to (10.2, 4, 0).
    const glm::mat4 placements[3] = {
        glm::translate(glm::mat4(1.0f), glm::vec3(2, 1.5f, 0)),
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-8, 3, 2)), 0.7f,
                    glm::normalize(glm::vec3(1, 2, 0.5f))),
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 4, 0)), glm::vec3(0.2f)),
    };
    SceneTestObject hallObject(hallMesh.get(), glm::mat4(1.0f), true);
    SceneTestObject crateA(crateMesh.get(), placements[0]);
    SceneTestObject crateB(crateMesh.get(), placements[1]);
    SceneTestObject sliverObject(sliverMesh.get(), placements[2]);
    BvhManager manager;
    // The hall is passed second but expected last in the global order checked below, after the
    // moving pieces, which keep their order.
    bvhtest::capturedStdout([&] { manager.createBvh({&crateA, &hallObject, &crateB, &sliverObject}, isFrozen); });
    const SerialisedSceneAccelerationStructure& scene = *manager.sceneStructure;
    // The two crates share a mesh yet count as two nodes, one for each placed object.
    ASSERT_EQ(scene.nodeCount(), 4u);

    // The same triangles, in world space and in the scene's global order.
    TriangleSoup world;
    world.addMesh(crateMesh.get(), placements[0]);
    world.addMesh(crateMesh.get(), placements[1]);
    world.addMesh(sliverMesh.get(), placements[2]);
    world.addMesh(hallMesh.get(), glm::mat4(1.0f));
    // The scene's hits name triangles by global number, and compare looks that number up in the
    // world soup. Unless both number their triangles alike the results mean nothing, so the test
    // stops here.
    ASSERT_EQ(world.vertexIndices, scene.vertexIndices);

    // The ray parameter survives any affine placement, so hit distances of
    // all pieces compare directly with the world-space brute force.
    const bvhtest::BruteForceCaster caster(world);
    bvhtest::Agreement agreement;
    for (const bvhtest::TestRay& ray : bvhtest::raysFor(world.boundsMin, world.boundsMax, 5, 3000)) {
        // Under the 0.2 scale, for example, the ray's direction in object space is five times as
        // long, as are the lengths it crosses, so t stays the same.
        const bvhtest::SceneHit hit = bvhtest::traceScene(scene, scene.nodeCount(), ray.origin, ray.direction);
        bvhtest::compare(world, caster, ray, hit.triangle, hit.hit.t, agreement);
    }
    bvhtest::expectAgreement(agreement, "two-level scene");
}

}  // namespace
