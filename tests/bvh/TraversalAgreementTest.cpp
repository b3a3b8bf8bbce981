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

struct TestRay {
    glm::vec3 origin;
    glm::vec3 direction;
};

struct Agreement {
    int rays = 0;
    int hits = 0;
    int edgeCases = 0;   // one side hit within a hair of a triangle border
    int mismatches = 0;
};

// Signed distance of the ray's crossing from the triangle's border, in
// barycentric units (negative outside).
double borderMargin(const TriangleSoup& soup, int triangle, const glm::vec3& origin, const glm::vec3& direction)
{
    const glm::ivec3 v = soup.vertexIndices[size_t(triangle)];
    const glm::dvec3 p0(soup.positions[size_t(v[0])]), p1(soup.positions[size_t(v[1])]),
        p2(soup.positions[size_t(v[2])]);
    const glm::dvec3 e0 = p0 - p2, e1 = p1 - p2, d(direction);
    const glm::dvec3 pv = glm::cross(d, e1);
    const double det = glm::dot(e0, pv);
    if (det == 0.0)
        return 0.0;
    const glm::dvec3 tv = glm::dvec3(origin) - p2;
    const double u = glm::dot(tv, pv) / det;
    const double w = glm::dot(d, glm::cross(tv, e0)) / det;
    return std::min(std::min(u, w), 1.0 - u - w);
}

// Compares one traced hit (triangle -1 for a miss) with the brute force.
void compare(const TriangleSoup& world, const bvhtest::BruteForceCaster& caster, const TestRay& ray, int triangle,
             float t, Agreement& agreement)
{
    agreement.rays++;
    const bvhtest::BruteHit brute = caster.nearest(ray.origin, ray.direction);
    if (!brute.hit() && triangle < 0)
        return;
    if (brute.hit() && triangle >= 0) {
        agreement.hits++;
        const double tolerance = 1e-4 * std::max(1.0, brute.t);
        if (triangle == brute.triangle || std::fabs(double(t) - brute.t) <= tolerance)
            return;
    }
    const double eps = 1e-4;
    const bool bruteOnBorder = brute.hit() && brute.edgeMargin() < eps;
    const bool tracedOnBorder = triangle >= 0 && std::fabs(borderMargin(world, triangle, ray.origin, ray.direction)) < eps;
    if (bruteOnBorder || tracedOnBorder) {
        agreement.edgeCases++;
        return;
    }
    if (agreement.mismatches++ < 5)
        ADD_FAILURE() << "ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z << ") dir ("
                      << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z << "): traced triangle "
                      << triangle << " at " << t << ", brute force " << brute.triangle << " at " << brute.t;
}

void expectAgreement(const Agreement& agreement, const char* scene)
{
    EXPECT_EQ(agreement.mismatches, 0) << scene;
    EXPECT_LE(agreement.edgeCases, agreement.rays / 200) << scene;
    EXPECT_GT(agreement.hits, agreement.rays / 2) << scene << ": the rays should mostly hit something";
    std::printf("[ %s ] %d rays, %d hits, %d on a triangle border\n", scene, agreement.rays, agreement.hits,
                agreement.edgeCases);
}

glm::vec3 randomDirection(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    glm::vec3 d;
    do
        d = glm::vec3(normal(random), normal(random), normal(random));
    while (glm::length(d) < 1e-3f);
    return glm::normalize(d);
}

// Rays from inside the bounds, from outside towards them, grazing the floor
// and every wall plane, and along the axes.
std::vector<TestRay> raysFor(const glm::vec3& lo, const glm::vec3& hi, unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), graze(-0.02f, 0.02f);
    auto inside = [&] { return lo + (hi - lo) * glm::vec3(unit(random), unit(random), unit(random)); };
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const float radius = glm::length(hi - lo);
    std::vector<TestRay> rays;
    for (int i = 0; i < count; ++i) {
        switch (i % 5) {
        case 0:
        case 1:  // from inside, any direction
            rays.push_back({inside(), randomDirection(random)});
            break;
        case 2: {  // from outside, aimed at a point inside
            const glm::vec3 from = centre + randomDirection(random) * radius;
            rays.push_back({from, glm::normalize(inside() - from)});
            break;
        }
        case 3: {  // grazing the floor: just above it, nearly horizontal
            glm::vec3 from = inside();
            from.y = lo.y + 0.001f + 0.05f * unit(random);
            const float angle = 6.2831853f * unit(random);
            rays.push_back({from, glm::normalize(glm::vec3(std::cos(angle), graze(random), std::sin(angle)))});
            break;
        }
        default: {  // axis-parallel and nearly axis-parallel directions
            glm::vec3 d(0.0f);
            d[i % 3] = unit(random) < 0.5f ? -1.0f : 1.0f;
            if (unit(random) < 0.5f)
                d[(i + 1) % 3] = graze(random) * 0.01f;
            rays.push_back({inside(), glm::normalize(d)});
        }
        }
    }
    return rays;
}

// Rays that skim the hall's columns: tangent to the cylinder, slightly jittered.
std::vector<TestRay> columnTangentRays(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), jitter(-0.01f, 0.01f);
    std::vector<TestRay> rays;
    for (int i = 0; i < count; ++i) {
        const glm::vec3 base(-16.0f + 4.0f * float(i % 9), 0.0f, (i % 2) ? 5.0f : -5.0f);
        const float phi = 6.2831853f * unit(random);
        const glm::vec3 touch = base + glm::vec3(0.5f * std::cos(phi), 6.5f * unit(random) + 0.2f, 0.5f * std::sin(phi));
        const glm::vec3 tangent = glm::normalize(glm::vec3(-std::sin(phi) + jitter(random), jitter(random), std::cos(phi)));
        rays.push_back({touch - 3.0f * tangent, tangent});
    }
    return rays;
}

Agreement traceAll(const TriangleSoup& soup, const SerialisedBVH& bvh, const std::vector<TestRay>& rays)
{
    const bvhtest::BruteForceCaster caster(soup);
    Agreement agreement;
    for (const TestRay& ray : rays) {
        const BvhTraversal::Hit hit = bvhtest::traceSerialised(bvh, ray.origin, ray.direction);
        const bool isHit = hit.slot >= 0 && hit.t < 1e5f;
        int triangle = -1;
        if (isHit)
            std::memcpy(&triangle, bvh.triIndex.data() + size_t(hit.slot) * 4, 4);
        compare(soup, caster, ray, triangle, hit.t, agreement);
    }
    return agreement;
}

class TraversalAgreementTest : public ::testing::Test {
protected:
    TempWorkDir workDir;
};

TEST_F(TraversalAgreementTest, SyntheticHallAgreesWithBruteForce)
{
    const TriangleSoup hall = bvhtest::makeHall();
    std::unique_ptr<SerialisedBVH> bvh;
    bvhtest::capturedStdout([&] {
        bvh = std::make_unique<SerialisedBVH>(&hall);
        bvh->rebuildWithOffsets(0, 0);
    });
    std::vector<TestRay> rays = raysFor(hall.boundsMin, hall.boundsMax, 2024, 4000);
    const std::vector<TestRay> tangents = columnTangentRays(99, 1000);
    rays.insert(rays.end(), tangents.begin(), tangents.end());
    expectAgreement(traceAll(hall, *bvh, rays), "synthetic hall");
}

TEST_F(TraversalAgreementTest, DemoColumnHallAgreesWithBruteForce)
{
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
    const int depth = bvhtest::maxLeafDepth(bvh->bvh->root);
    EXPECT_LE(depth, FW::BVH::maxDepth);
    std::printf("[ demo hall ] %d triangles, %d slots, deepest leaf at level %d\n", model.triangleCount(),
                bvh->slotCount(), depth);
    RecordProperty("deepestLeaf", depth);

    expectAgreement(traceAll(model, *bvh, raysFor(model.boundsMin, model.boundsMax, 7, 3000)), "demo hall");
}

TEST_F(TraversalAgreementTest, TwoLevelSceneWithMovedObjectsAgreesWithBruteForce)
{
    // The hall as static geometry, three moving pieces placed by rotations and
    // translations, and the brute force over all of it in world space.
    const TriangleSoup hall = bvhtest::makeHall();
    TriangleSoup crate;
    bvhtest::addBox(crate, {-1, -1, -1}, {1, 1, 1});
    const TriangleSoup slivers = bvhtest::makeCrossingSlivers(40);
    auto hallMesh = meshFromSoup(hall), crateMesh = meshFromSoup(crate), sliverMesh = meshFromSoup(slivers);

    const glm::mat4 placements[3] = {
        glm::translate(glm::mat4(1.0f), glm::vec3(2, 1.5f, 0)),
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-8, 3, 2)), 0.7f, glm::normalize(glm::vec3(1, 2, 0.5f))),
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 4, 0)), glm::vec3(0.2f)),
    };
    SceneTestObject hallObject(hallMesh.get(), glm::mat4(1.0f), true);
    SceneTestObject crateA(crateMesh.get(), placements[0]);
    SceneTestObject crateB(crateMesh.get(), placements[1]);
    SceneTestObject sliverObject(sliverMesh.get(), placements[2]);
    BvhManager manager;
    bvhtest::capturedStdout([&] { manager.createBvh({&crateA, &hallObject, &crateB, &sliverObject}, isFrozen); });
    const SerialisedSceneAccelerationStructure& scene = *manager.sceneStructure;
    ASSERT_EQ(scene.nodeCount(), 4u);

    // The same triangles, in world space and in the scene's global order.
    TriangleSoup world;
    world.addMesh(crateMesh.get(), placements[0]);
    world.addMesh(crateMesh.get(), placements[1]);
    world.addMesh(sliverMesh.get(), placements[2]);
    world.addMesh(hallMesh.get(), glm::mat4(1.0f));
    ASSERT_EQ(world.vertexIndices, scene.vertexIndices);

    // The ray parameter survives any affine placement, so hit distances of
    // all pieces compare directly with the world-space brute force.
    const bvhtest::BruteForceCaster caster(world);
    Agreement agreement;
    for (const TestRay& ray : raysFor(world.boundsMin, world.boundsMax, 5, 3000)) {
        const bvhtest::SceneHit hit = bvhtest::traceScene(scene, scene.nodeCount(), ray.origin, ray.direction);
        compare(world, caster, ray, hit.triangle, hit.hit.t, agreement);
    }
    expectAgreement(agreement, "two-level scene");
}

}  // namespace
