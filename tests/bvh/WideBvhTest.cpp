// The CPU walk's wide trees against the walk of the serialised records (same
// slot, same distance, bit for bit, except exact ties) and against the brute
// force, on every instruction set this processor runs: the demo hall, the
// synthetic hall and hierarchies made to break a wide tree.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "BvhTestScenes.h"
#include "SceneTestObject.h"
#include "bvh/BvhManager.h"
#include "bvh/BvhNodeRecord.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/WideBvh.h"
#include "bvh/WideBvhScene.h"
#include "bvh/WideBvhWalk.h"
#include "support/TempWorkDir.h"

namespace {

using bvhtest::TestRay;
using WideBvhWalk::InstructionSet;

std::vector<InstructionSet> supportedSets() {
    std::vector<InstructionSet> sets;
    for (InstructionSet set : {InstructionSet::Portable, InstructionSet::Avx2})
        if (WideBvhWalk::supported(set)) sets.push_back(set);
    return sets;
}

// ---- Serialised hierarchies ------------------------------------------------------

// The arrays of one hierarchy and the soup triangle of each slot.
struct Hierarchy {
    std::vector<unsigned char> nodes, woop;
    std::vector<int32_t> triangleOfSlot;
};

// The Woop record of a triangle: the rows of the inverse of the matrix with
// columns (p0 - p2, 0), (p1 - p2, 0), ((p0 - p2) x (p1 - p2), 0), (p2, 1).
WoopTriangleRecord woopRecord(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
    const glm::vec3 e0 = p0 - p2, e1 = p1 - p2;
    const glm::mat4 frame(glm::vec4(e0, 0), glm::vec4(e1, 0), glm::vec4(glm::cross(e0, e1), 0), glm::vec4(p2, 1));
    const glm::mat4 n = glm::inverse(frame);  // n[column][row]
    WoopTriangleRecord record;
    record.w0 = glm::vec4(n[0][2], n[1][2], n[2][2], -n[3][2]);
    record.w1 = glm::vec4(n[0][0], n[1][0], n[2][0], n[3][0]);
    record.w2 = glm::vec4(n[0][1], n[1][1], n[2][1], n[3][1]);
    return record;
}

void writeRecord(std::vector<unsigned char>& nodes, size_t index, const BvhNodeRecord& record) {
    std::memcpy(nodes.data() + index * sizeof record, &record, sizeof record);
}

BvhNodeRecord recordWithBoxes(const glm::vec3& lo, const glm::vec3& hi, int32_t child0, int32_t child1) {
    BvhNodeRecord r;
    r.child0MinX = r.child1MinX = lo.x;
    r.child0MaxX = r.child1MaxX = hi.x;
    r.child0MinY = r.child1MinY = lo.y;
    r.child0MaxY = r.child1MaxY = hi.y;
    r.child0MinZ = r.child1MinZ = lo.z;
    r.child0MaxZ = r.child1MaxZ = hi.z;
    r.child0 = child0;
    r.child1 = child1;
    return r;
}

// Every triangle of the soup in one leaf under an inner root whose other
// child is an empty leaf: the form a root that is a leaf is stored in.
Hierarchy oneLeaf(const TriangleSoup& soup) {
    Hierarchy h;
    h.nodes.assign(SerialisedBVH::nodeArrayAlignment, 0);
    const int32_t count = soup.triangleCount();
    writeRecord(h.nodes, 0, recordWithBoxes(soup.boundsMin, soup.boundsMax, ~1, ~2));
    writeRecord(h.nodes, 1, recordWithBoxes(soup.boundsMin, soup.boundsMax, 0, count));
    writeRecord(h.nodes, 2, recordWithBoxes(soup.boundsMin, soup.boundsMax, count, count));
    for (int32_t t = 0; t < count; ++t) {
        const glm::ivec3 v = soup.vertexIndices[size_t(t)];
        const WoopTriangleRecord record =
            woopRecord(soup.positions[size_t(v[0])], soup.positions[size_t(v[1])], soup.positions[size_t(v[2])]);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        h.woop.insert(h.woop.end(), bytes, bytes + sizeof record);
        h.triangleOfSlot.push_back(t);
    }
    return h;
}

// The hierarchy the builder makes (in the current working directory).
Hierarchy built(const TriangleSoup& soup) {
    Hierarchy h;
    bvhtest::capturedStdout([&] {
        SerialisedBVH bvh(&soup);
        bvh.rebuildWithOffsets(0, 0);
        h.nodes = bvh.nodes;
        h.woop = bvh.triWoop;
        h.triangleOfSlot.resize(size_t(bvh.slotCount()));
        std::memcpy(h.triangleOfSlot.data(), bvh.triIndex.data(), bvh.triIndex.size());
    });
    return h;
}

bool collapse(const Hierarchy& h, WideBvh& tree) {
    return tree.collapse(h.nodes.data(), h.nodes.size() / SerialisedBVH::nodeRecordBytes, 0, h.woop.data(),
                         h.woop.size() / SerialisedBVH::woopRecordBytes);
}

// ---- Scenes and rays -------------------------------------------------------------

TriangleSoup singleTriangle() {
    TriangleSoup soup;
    bvhtest::addTriangle(soup, {-1, 0, -1}, {1, 0, -1}, {0, 0.5f, 1});
    return soup;
}

// Tiles on the floor plane, on a wall plane and on a plane across: every
// box is flat in one axis.
TriangleSoup flatTiles() {
    TriangleSoup soup;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            const float x = float(i) - 6.0f, z = float(j) - 6.0f;
            bvhtest::addTriangle(soup, {x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1});
            bvhtest::addTriangle(soup, {x, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1});
            bvhtest::addTriangle(soup, {-6, x + 6, z}, {-6, x + 7, z}, {-6, x + 7, z + 1});
            bvhtest::addTriangle(soup, {x, z + 6, 3}, {x + 1, z + 6, 3}, {x + 1, z + 7, 3});
        }
    return soup;
}

glm::vec3 pointOn(const TriangleSoup& soup, int triangle, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float a = unit(random), b = unit(random);
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    const glm::ivec3 v = soup.vertexIndices[size_t(triangle)];
    const glm::vec3 p0 = soup.positions[size_t(v[0])], p1 = soup.positions[size_t(v[1])],
                    p2 = soup.positions[size_t(v[2])];
    return p2 + a * (p0 - p2) + b * (p1 - p2);
}

// Rays aimed at points of random triangles from any direction, rays along
// the axes aimed the same way (often in the plane of an axis-aligned
// triangle), and the general mix of bvhtest::raysFor.
std::vector<TestRay> testRays(const TriangleSoup& soup, unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> triangle(0, soup.triangleCount() - 1), axis(0, 2), sign(0, 1);
    std::uniform_real_distribution<float> distance(0.5f, 20.0f);
    std::vector<TestRay> rays = bvhtest::raysFor(soup.boundsMin, soup.boundsMax, seed, count / 3);
    for (int i = 0; i < count / 3; ++i) {
        const glm::vec3 target = pointOn(soup, triangle(random), random);
        const glm::vec3 d = bvhtest::randomDirection(random);
        rays.push_back({target - distance(random) * d, d});
        glm::vec3 along(0.0f);
        along[axis(random)] = sign(random) ? 1.0f : -1.0f;
        rays.push_back({target - distance(random) * along, along});
    }
    return rays;
}

// Rays starting on a triangle, to either side. Their first hit may be the
// triangle they start on, a rounding error away: the walks must agree on it,
// a double-precision caster need not.
std::vector<TestRay> surfaceRays(const TriangleSoup& soup, unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> triangle(0, soup.triangleCount() - 1);
    std::vector<TestRay> rays;
    for (int i = 0; i < count; ++i)
        rays.push_back({pointOn(soup, triangle(random), random), bvhtest::randomDirection(random)});
    return rays;
}

// ---- Comparisons -----------------------------------------------------------------

struct WalkAgreement {
    int rays = 0;
    int hits = 0;
    int otherSlotOfTheTriangle = 0;  // a spatial split gave the triangle several slots
    int nearTies = 0;                // two triangles a rounding error apart, see compareWalks
    int grazing = 0;                 // the nearer hit on a triangle's border or at the origin, see compareWalks
    int mismatches = 0;
};

BvhTraversal::Hit fastHit(InstructionSet set, const WideBvh& tree, const BvhTraversal::Ray& ray,
                          BvhTraversal::Hit hit = BvhTraversal::Hit()) {
    WideBvhWalk::function(set)(tree, ray, hit);
    return hit;
}

// The same slot at the same distance with the same weights is agreement, and
// so is another slot of the same triangle at the same distance. Two different
// triangles whose distances differ by no more than the rounding of a box's
// entry distance (about 1e-5 of the origin's size) are a near tie: which of
// them the walk of the records finds depends on the order it visits boxes in,
// and so it may differ for another order. So may a hit on a triangle's
// border when the ray runs in the face of a box: the walk of the records
// counts a ray in a box's face as outside the box, and a wide tree may hold
// that triangle in a larger box; and a ray starting on a triangle may meet it
// again a rounding error past tmin where its box's face is. Anything else is
// a mismatch.
void compareWalks(const BvhTraversal::Hit& fast, const BvhTraversal::Hit& reference, const TestRay& ray,
                  const TriangleSoup& soup, const std::vector<int32_t>& triangleOfSlot, WalkAgreement& agreement,
                  const char* set) {
    agreement.rays++;
    agreement.hits += reference.slot >= 0;
    const bool sameDistance = std::memcmp(&fast.t, &reference.t, sizeof(float)) == 0;
    if (fast.slot == reference.slot && sameDistance && fast.a == reference.a && fast.b == reference.b) return;
    const bool bothHit = fast.slot >= 0 && reference.slot >= 0;
    if (bothHit && sameDistance && triangleOfSlot[size_t(fast.slot)] == triangleOfSlot[size_t(reference.slot)]) {
        agreement.otherSlotOfTheTriangle++;
        return;
    }
    const float originSize =
        std::max(std::max(std::fabs(ray.origin.x), std::fabs(ray.origin.y)), std::fabs(ray.origin.z));
    if (bothHit && fast.slot != reference.slot &&
        std::fabs(fast.t - reference.t) <= 1e-5f * (originSize + std::fabs(reference.t))) {
        agreement.nearTies++;
        return;
    }
    const BvhTraversal::Hit& nearer = fast.t < reference.t ? fast : reference;
    const bool atOrigin = nearer.t < 1e-3f;
    if (nearer.slot >= 0 && (atOrigin || std::fabs(bvhtest::borderMargin(soup, triangleOfSlot[size_t(nearer.slot)],
                                                                         ray.origin, ray.direction)) < 1e-4)) {
        agreement.grazing++;
        return;
    }
    if (agreement.mismatches++ < 5)
        ADD_FAILURE() << set << ": ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
                      << ") dir (" << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z
                      << "): fast walk slot " << fast.slot << " at " << fast.t << ", reference slot "
                      << reference.slot << " at " << reference.t;
}

// `nearTieShare`: the share of rays that may end in near ties; only a scene
// with overlapping coplanar triangles (the demo hall has them) has many.
void expectWalksAgree(const WalkAgreement& agreement, const std::string& scene, double nearTieShare = 0.001) {
    EXPECT_EQ(agreement.mismatches, 0) << scene;
    EXPECT_LE(agreement.nearTies, int(agreement.rays * nearTieShare) + 1) << scene;
    EXPECT_LE(agreement.grazing, agreement.rays / 500 + 1) << scene;
    EXPECT_GT(agreement.hits, agreement.rays / 4) << scene << ": the rays should often hit something";
    std::printf("[ %s ] %d rays, %d hits, %d at another slot of the same triangle, %d near ties, %d grazing\n",
                scene.c_str(), agreement.rays, agreement.hits, agreement.otherSlotOfTheTriangle,
                agreement.nearTies, agreement.grazing);
}

// Fast walk (each instruction set) against the reference walk on every ray
// of `rays` and `fromSurface`, and against the brute force on the first
// `bruteRays` of `rays`.
void expectAgreement(const std::string& name, const TriangleSoup& soup, const Hierarchy& h,
                     std::vector<TestRay> rays, const std::vector<TestRay>& fromSurface, size_t bruteRays,
                     double nearTieShare = 0.001) {
    bruteRays = std::min(bruteRays, rays.size());
    rays.insert(rays.end(), fromSurface.begin(), fromSurface.end());
    WideBvh tree;
    ASSERT_TRUE(collapse(h, tree)) << name;
    const bvhtest::BruteForceCaster caster(soup);
    for (InstructionSet set : supportedSets()) {
        WalkAgreement walks;
        bvhtest::Agreement brute;
        for (size_t i = 0; i < rays.size(); ++i) {
            const BvhTraversal::Ray ray =
                BvhTraversal::makeObjectRay(glm::mat4(1.0f), rays[i].origin, rays[i].direction);
            const BvhTraversal::Hit fast = fastHit(set, tree, ray);
            compareWalks(fast, bvhtest::traceHierarchy(h.nodes, 0, h.woop, ray), rays[i], soup, h.triangleOfSlot,
                         walks, WideBvhWalk::name(set));
            if (i < bruteRays) {
                const bool hit = fast.slot >= 0 && fast.t < 1e5f;
                bvhtest::compare(soup, caster, rays[i], hit ? h.triangleOfSlot[size_t(fast.slot)] : -1, fast.t,
                                 brute);
            }
        }
        const std::string label = name + " (" + WideBvhWalk::name(set) + ")";
        expectWalksAgree(walks, label, nearTieShare);
        // Axis rays in the plane of an axis-aligned triangle make edge cases.
        EXPECT_EQ(brute.mismatches, 0) << label;
        EXPECT_LE(brute.edgeCases, brute.rays / 100 + 1) << label;
    }
}

// ---- Agreement on scenes ---------------------------------------------------------

struct SceneCase {
    const char* name;
    std::function<TriangleSoup()> soup;
    bool oneLeaf;  // hand-made: all triangles in one leaf under the root
};

class WideBvhAgreementTest : public ::testing::TestWithParam<SceneCase> {
protected:
    TempWorkDir workDir;
};

TEST_P(WideBvhAgreementTest, FindsTheReferenceWalksNearestHits) {
    const SceneCase& c = GetParam();
    const TriangleSoup soup = c.soup();
    const Hierarchy h = c.oneLeaf ? oneLeaf(soup) : built(soup);
    expectAgreement(c.name, soup, h, testRays(soup, 77, 6000), surfaceRays(soup, 78, 2000), 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, WideBvhAgreementTest,
    ::testing::Values(
        SceneCase{"synthetic hall", bvhtest::makeHall, false}, SceneCase{"single triangle", singleTriangle, false},
        SceneCase{"root is a leaf of five triangles", [] { return bvhtest::makeRandomSoup(3, 5, 1.0f, 4.0f); },
                  true},
        // More slots than one lane holds (64) and than one node's lanes hold (512).
        SceneCase{"one leaf of 700 triangles", [] { return bvhtest::makeRandomSoup(4, 700, 0.8f, 10.0f); }, true},
        SceneCase{"flat boxes", flatTiles, false},
        SceneCase{"crossing slivers", [] { return bvhtest::makeCrossingSlivers(60); }, false},
        SceneCase{"random soup", [] { return bvhtest::makeRandomSoup(5, 3000, 0.5f, 20.0f); }, false}),
    [](const ::testing::TestParamInfo<SceneCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(WideBvhDemoTest, DemoHallAgreesWithTheReferenceWalkAndTheBruteForce) {
    TempWorkDir workDir;
    TriangleSoup model;
    std::string error;
    ASSERT_TRUE(bvhtest::loadModelSoup(bvhtest::demoModelPath(), model, error))
        << "the demo model " << bvhtest::demoModelPath() << " could not be read: " << error;
    expectAgreement("demo hall", model, built(model), testRays(model, 91, 30000), surfaceRays(model, 92, 10000),
                    600, 0.05);
}

// A hit carried in from an earlier hierarchy stays unless something nearer is
// found, as the two-level walk needs.
TEST(WideBvhDemoTest, KeepsANearerHitFromBefore) {
    TempWorkDir workDir;
    const TriangleSoup soup = singleTriangle();
    const Hierarchy h = built(soup);
    WideBvh tree;
    ASSERT_TRUE(collapse(h, tree));
    const BvhTraversal::Ray down = BvhTraversal::makeObjectRay(glm::mat4(1.0f), {0, 2, 0}, {0, -1, 0});
    const struct {
        float earlierT;
        int32_t expectedSlot;
    } cases[] = {{1e9f, 0}, {2.5f, 0}, {1.5f, 7}};  // the triangle is 2 - 0.25 = 1.75 away
    for (InstructionSet set : supportedSets())
        for (const auto& c : cases) {
            BvhTraversal::Hit earlier;
            earlier.t = c.earlierT;
            earlier.slot = 7;
            const BvhTraversal::Hit hit = fastHit(set, tree, down, earlier);
            EXPECT_EQ(hit.slot, c.expectedSlot) << WideBvhWalk::name(set) << " earlier hit at " << c.earlierT;
        }
}

// ---- Two levels ------------------------------------------------------------------

// The two-level walk over every top-level node through the derived trees.
bvhtest::SceneHit traceWide(const SerialisedSceneAccelerationStructure& scene, const WideBvhScene& trees,
                            const TestRay& ray) {
    bvhtest::SceneHit result;
    for (uint32_t n = 0; n < scene.nodeCount(); ++n) {
        const SceneAccelerationNode& node = scene.sceneAccelerationNodes[n];
        const WideBvh* tree = trees.find(node.nodeOffset);
        if (!tree) {
            ADD_FAILURE() << "no wide tree for node " << n;
            continue;
        }
        const int32_t before = result.hit.slot;
        tree->intersect(BvhTraversal::makeObjectRay(node.worldToObject, ray.origin, ray.direction), result.hit);
        if (result.hit.slot != before) result.node = int(n);
    }
    if (result.hit.slot >= 0 && result.hit.t < 1e5f)
        std::memcpy(&result.triangle, scene.triIndex.data() + size_t(result.hit.slot) * 4, 4);
    else
        result.node = -1;
    return result;
}

TEST(WideBvhSceneTest, TwoLevelSceneWithARotatedAndScaledNodeAgrees) {
    TempWorkDir workDir;
    const TriangleSoup hall = bvhtest::makeHall();
    TriangleSoup crate;
    bvhtest::addBox(crate, {-1, -1, -1}, {1, 1, 1});
    const TriangleSoup slivers = bvhtest::makeCrossingSlivers(40);
    auto hallMesh = meshFromSoup(hall), crateMesh = meshFromSoup(crate), sliverMesh = meshFromSoup(slivers);
    const glm::mat4 rotatedScaled = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-8, 3, 2)),
                                                           0.7f, glm::normalize(glm::vec3(1, 2, 0.5f))),
                                               glm::vec3(1.5f, 0.5f, 2.0f));
    const glm::mat4 shrunk = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 4, 0)), glm::vec3(0.2f));
    SceneTestObject hallObject(hallMesh.get(), glm::mat4(1.0f), true);
    SceneTestObject crateObject(crateMesh.get(), rotatedScaled);
    SceneTestObject sliverObject(sliverMesh.get(), shrunk);
    BvhManager manager;
    bvhtest::capturedStdout([&] { manager.createBvh({&crateObject, &hallObject, &sliverObject}, isFrozen); });
    const SerialisedSceneAccelerationStructure& scene = *manager.sceneStructure;
    ASSERT_EQ(scene.nodeCount(), 3u);
    WideBvhScene trees;
    trees.derive(scene.nodes, scene.triWoop, scene.sceneAccelerationNodes);
    EXPECT_EQ(trees.treeCount(), 3u);

    TriangleSoup world;
    world.addMesh(crateMesh.get(), rotatedScaled);
    world.addMesh(sliverMesh.get(), shrunk);
    world.addMesh(hallMesh.get(), glm::mat4(1.0f));
    ASSERT_EQ(world.vertexIndices, scene.vertexIndices);
    const bvhtest::BruteForceCaster caster(world);

    std::vector<int32_t> triangleOfSlot(scene.triIndex.size() / 4);
    std::memcpy(triangleOfSlot.data(), scene.triIndex.data(), scene.triIndex.size());
    WalkAgreement walks;
    bvhtest::Agreement brute;
    std::vector<TestRay> rays = testRays(world, 13, 3000);
    const size_t bruteRays = std::min<size_t>(1500, rays.size());
    const std::vector<TestRay> fromSurface = surfaceRays(world, 14, 1000);
    rays.insert(rays.end(), fromSurface.begin(), fromSurface.end());
    for (size_t i = 0; i < rays.size(); ++i) {
        const bvhtest::SceneHit fast = traceWide(scene, trees, rays[i]);
        const bvhtest::SceneHit reference =
            bvhtest::traceScene(scene, scene.nodeCount(), rays[i].origin, rays[i].direction);
        compareWalks(fast.hit, reference.hit, rays[i], world, triangleOfSlot, walks, "two levels");
        EXPECT_EQ(fast.node, reference.node);
        if (i < bruteRays) bvhtest::compare(world, caster, rays[i], fast.triangle, fast.hit.t, brute);
    }
    expectWalksAgree(walks, "two-level scene");
    EXPECT_EQ(brute.mismatches, 0);
    EXPECT_LE(brute.edgeCases, brute.rays / 100 + 1);
}

// ---- Malformed records -------------------------------------------------------------

TEST(WideBvhSceneTest, MalformedRecordsGetNoTree) {
    TempWorkDir workDir;
    const Hierarchy good = built(bvhtest::makeRandomSoup(8, 200, 0.5f, 10.0f));
    const size_t records = good.nodes.size() / SerialisedBVH::nodeRecordBytes;
    const struct {
        const char* fault;
        std::function<void(BvhNodeRecord& root, BvhNodeRecord& firstLeafOfRoot)> mutate;
    } cases[] = {
        {"a child past the array", [&](BvhNodeRecord& root, BvhNodeRecord&) { root.child0 = int32_t(records); }},
        {"a leaf past the array",
         [&](BvhNodeRecord& root, BvhNodeRecord&) { root.child1 = ~int32_t(records + 5); }},
        {"the root as its own child", [](BvhNodeRecord& root, BvhNodeRecord&) { root.child1 = 0; }},
        {"one record reached twice", [](BvhNodeRecord& root, BvhNodeRecord&) { root.child1 = root.child0; }},
        {"a leaf range past the slots", [](BvhNodeRecord&, BvhNodeRecord& leaf) { leaf.child1 = 1 << 20; }},
        {"a leaf range backwards", [](BvhNodeRecord&, BvhNodeRecord& leaf) { leaf.child0 = leaf.child1 + 1; }},
    };
    for (const auto& c : cases) {
        Hierarchy bad = good;
        BvhNodeRecord root;
        std::memcpy(&root, bad.nodes.data(), sizeof root);
        // The first leaf found going down child 0.
        int32_t link = root.child0;
        BvhNodeRecord record;
        while (link >= 0) {
            std::memcpy(&record, bad.nodes.data() + size_t(link) * sizeof record, sizeof record);
            link = record.child0;
        }
        BvhNodeRecord leaf;
        std::memcpy(&leaf, bad.nodes.data() + size_t(~link) * sizeof leaf, sizeof leaf);
        c.mutate(root, leaf);
        writeRecord(bad.nodes, 0, root);
        writeRecord(bad.nodes, size_t(~link), leaf);

        WideBvh tree;
        EXPECT_FALSE(collapse(bad, tree)) << c.fault;
        EXPECT_TRUE(tree.empty()) << c.fault;

        // In a scene, the malformed hierarchy gets no tree and the good one keeps its own.
        std::vector<unsigned char> nodes = good.nodes;
        nodes.insert(nodes.end(), bad.nodes.begin(), bad.nodes.end());
        std::vector<SceneAccelerationNode> top(2);
        top[1].nodeOffset = int32_t(good.nodes.size() / 16);
        WideBvhScene trees;
        trees.derive(nodes, good.woop, top);
        EXPECT_NE(trees.find(0), nullptr) << c.fault;
        EXPECT_EQ(trees.find(top[1].nodeOffset), nullptr) << c.fault;
    }
}

TEST(WideBvhSceneTest, FindsTreesOnlyAtHierarchyStarts) {
    TempWorkDir workDir;
    const Hierarchy h = built(bvhtest::makeRandomSoup(9, 50, 0.5f, 10.0f));
    std::vector<SceneAccelerationNode> top(1);
    WideBvhScene trees;
    trees.derive(h.nodes, h.woop, top);
    EXPECT_NE(trees.find(0), nullptr);
    for (int32_t offset : {-256, 1, 4, 255, 256, 1 << 20}) EXPECT_EQ(trees.find(offset), nullptr) << offset;
    trees.clear();
    EXPECT_EQ(trees.find(0), nullptr);
}

// ---- Rays that are not finite ----------------------------------------------------

// A node's unused lanes hold boxes at +infinity and link to child 0, the root.
// A finite ray never enters them, but a NaN or infinite component turns their
// slab distances into NaN or infinities that can pass the entry test: the
// walk must then still enter only used lanes, finish within its stack, and
// find what the reference walk finds (almost always nothing).
//
// The one exception is a reciprocal direction of +-infinity, a direction with
// a zero component, which makeObjectRay never makes (it clamps such a
// component to 2^-80): there the slab distances of both planes of an axis
// are often 0 x infinity = NaN, and the reference walk orders the two with
// min and max while the wide walk picks them by the reciprocal's sign, so
// the two may disagree about which boxes such a ray enters. For those rays
// the wide walk must only finish safely, its two instruction sets agreeing.
struct NonFiniteRay {
    std::string name;
    BvhTraversal::Ray ray;
    bool agreesWithReference = true;
};

std::vector<NonFiniteRay> nonFiniteRays(const glm::vec3& lo, const glm::vec3& hi) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const glm::vec3 centre = 0.5f * (lo + hi);
    const glm::vec3 outside = hi + 0.25f * (hi - lo) + glm::vec3(1.0f);  // beyond every box
    const glm::vec3 toCentre = centre - outside;
    std::vector<NonFiniteRay> rays;
    auto add = [&](const std::string& name, const glm::vec3& origin, const glm::vec3& inverseDirection) {
        BvhTraversal::Ray ray;
        ray.origin = origin;
        ray.inverseDirection = inverseDirection;
        const bool infiniteReciprocal =
            std::isinf(inverseDirection.x) || std::isinf(inverseDirection.y) || std::isinf(inverseDirection.z);
        rays.push_back({name, ray, !infiniteReciprocal});
    };
    auto world = [&](const std::string& name, const glm::vec3& origin, const glm::vec3& direction) {
        rays.push_back({name + " (world ray)", BvhTraversal::makeObjectRay(glm::mat4(1.0f), origin, direction)});
    };
    // The case that was found: direction (-1, -1, NaN) from inside and outside.
    world("direction (-1, -1, NaN) from the centre", centre, {-1.0f, -1.0f, nan});
    world("direction (-1, -1, NaN) from outside", outside, {-1.0f, -1.0f, nan});
    const glm::vec3 finiteInverse(1.0f / toCentre.x, 1.0f / toCentre.y, 1.0f / toCentre.z);
    const char* axes = "xyz";
    for (int axis = 0; axis < 3; ++axis) {
        const std::string on = std::string(" on ") + axes[axis];
        for (float value : {nan, inf, -inf}) {
            const std::string v = std::isnan(value) ? "NaN" : value > 0 ? "+inf" : "-inf";
            for (int start = 0; start < 2; ++start) {
                const glm::vec3 origin = start == 0 ? centre : outside;
                const std::string from = start == 0 ? " from the centre" : " from outside";
                glm::vec3 inverse = finiteInverse, direction = toCentre;
                inverse[axis] = value;
                direction[axis] = value;
                add("reciprocal direction " + v + on + from, origin, inverse);
                world("direction " + v + on + from, origin, direction);
            }
            glm::vec3 origin = outside;
            origin[axis] = value;
            add("origin " + v + on, origin, finiteInverse);
            glm::vec3 inverse = finiteInverse;
            inverse[axis] = -0.0f;
            add("reciprocal direction -0" + on + " and origin " + v + on, origin, inverse);
        }
        glm::vec3 inverse = finiteInverse;
        inverse[axis] = 0.0f;
        add("reciprocal direction 0" + on, outside, inverse);
    }
    add("every reciprocal NaN", centre, glm::vec3(nan));
    add("every reciprocal +inf", outside, glm::vec3(inf));
    add("reciprocal (+inf, -inf, NaN)", centre, {inf, -inf, nan});
    add("origin NaN", glm::vec3(nan), finiteInverse);
    add("origin +inf, reciprocal NaN", glm::vec3(inf), glm::vec3(nan));
    world("direction (0, 0, 0)", outside, glm::vec3(0.0f));
    BvhTraversal::Ray nanTmin = BvhTraversal::makeObjectRay(glm::mat4(1.0f), outside, toCentre);
    nanTmin.tmin = nan;
    rays.push_back({"tmin NaN", nanTmin});
    return rays;
}

TEST(WideBvhNonFiniteRayTest, EntersOnlyUsedLanesAndFindsWhatTheReferenceWalkFinds) {
    TempWorkDir workDir;
    const struct {
        const char* name;
        TriangleSoup soup;
        bool oneLeaf;
    } scenes[] = {
        {"single triangle", singleTriangle(), false},
        {"root is a leaf of five triangles", bvhtest::makeRandomSoup(3, 5, 1.0f, 4.0f), true},
        {"flat boxes", flatTiles(), false},
        {"random soup", bvhtest::makeRandomSoup(5, 3000, 0.5f, 20.0f), false},
        {"synthetic hall", bvhtest::makeHall(), false},
    };
    for (const auto& scene : scenes) {
        const Hierarchy h = scene.oneLeaf ? oneLeaf(scene.soup) : built(scene.soup);
        WideBvh tree;
        ASSERT_TRUE(collapse(h, tree)) << scene.name;
        int unusedLanes = 0;
        for (int n = 0; n < tree.statistics().nodes; ++n)
            for (int lane = 0; lane < WideBvh::arity; ++lane) unusedLanes += tree.nodeData()[n].child[lane] == 0;
        EXPECT_GT(unusedLanes, 0) << scene.name << ": the tree should have unused lanes to test";
        for (const NonFiniteRay& c : nonFiniteRays(scene.soup.boundsMin, scene.soup.boundsMax)) {
            const BvhTraversal::Hit reference = bvhtest::traceHierarchy(h.nodes, 0, h.woop, c.ray);
            const BvhTraversal::Hit portable = fastHit(InstructionSet::Portable, tree, c.ray);
            for (InstructionSet set : supportedSets()) {
                const std::string where =
                    std::string(scene.name) + ", " + c.name + " (" + WideBvhWalk::name(set) + ")";
                WideBvhWalk::Counters counters;
                BvhTraversal::Hit fast;
                WideBvhWalk::countingFunction(set)(tree, c.ray, fast, counters);
                if (c.agreesWithReference) {
                    EXPECT_EQ(fast.slot, reference.slot) << where;
                    EXPECT_EQ(std::memcmp(&fast.t, &reference.t, sizeof(float)), 0)
                        << where << ": " << fast.t << " against " << reference.t;
                }
                EXPECT_EQ(fast.slot, portable.slot) << where << ": the instruction sets disagree";
                EXPECT_EQ(std::memcmp(&fast.t, &portable.t, sizeof(float)), 0)
                    << where << ": the instruction sets disagree";
                // No node more than once (the tree has no other way back to one) ...
                EXPECT_LE(counters.nodeVisits, tree.statistics().nodes) << where;
                // ... and never more on the stack than it holds.
                EXPECT_LE(counters.maxStackEntries, WideBvh::walkStackEntries) << where;
                // The fast walk without counters agrees with the counting one.
                const BvhTraversal::Hit plain = fastHit(set, tree, c.ray);
                EXPECT_EQ(plain.slot, fast.slot) << where;
                EXPECT_EQ(std::memcmp(&plain.t, &fast.t, sizeof(float)), 0) << where;
            }
        }
    }
}

// ---- A tree at the depth limit with full lanes ---------------------------------------

// Binary records made to collapse into a chain of `levels` wide nodes, each
// with all eight lanes used: seven leaves and the next node of the chain, the
// last node eight leaves. The links of the chain have tiny boxes near x = 0,
// where a ray along +x from x = -1 enters them first; the leaves have small
// boxes further along x that the ray enters too; the inner records between
// the leaves of one node have huge boxes, so that merging leaves is never
// worth a lane. Every leaf holds the same 16 slots (more than one lane's
// share of a merged chain link can take): one triangle across the ray at
// x = 13.5, 16 times.
Hierarchy fullLanesChain(int levels) {
    std::vector<BvhNodeRecord> records(1);  // record 0, the root, filled below
    auto add = [&](const BvhNodeRecord& r) {
        records.push_back(r);
        return int32_t(records.size() - 1);
    };
    const glm::vec3 tinyLo(-0.1f), tinyHi(0.1f), hugeLo(-1000.0f), hugeHi(1000.0f);
    auto leafBox = [](int i, glm::vec3& lo, glm::vec3& hi) {
        lo = glm::vec3(9.9f + float(i), -0.5f, -0.5f);
        hi = glm::vec3(10.1f + float(i), 0.5f, 0.5f);
    };
    auto setChild = [](BvhNodeRecord& r, int which, int32_t link, const glm::vec3& lo, const glm::vec3& hi) {
        float* box = which == 0 ? &r.child0MinX : &r.child1MinX;
        box[0] = lo.x, box[1] = hi.x, box[2] = lo.y, box[3] = hi.y;
        float* z = which == 0 ? &r.child0MinZ : &r.child1MinZ;
        z[0] = lo.z, z[1] = hi.z;
        (which == 0 ? r.child0 : r.child1) = link;
    };
    auto leaf = [&] {
        BvhNodeRecord r;
        r.child0 = 0;
        r.child1 = 16;
        return ~add(r);
    };
    // Leaves 1..7 as a chain of inner records with huge boxes: (L1, (L2, ... (L6, L7))).
    auto sevenLeaves = [&] {
        int32_t link = 0;
        glm::vec3 lo, hi;
        for (int i = 7; i >= 1; --i) {
            const int32_t l = leaf();
            if (i == 7) {
                link = l;
                continue;
            }
            BvhNodeRecord r;
            leafBox(i, lo, hi);
            setChild(r, 0, l, lo, hi);
            glm::vec3 nextLo = hugeLo, nextHi = hugeHi;
            if (i == 6) leafBox(7, nextLo, nextHi);
            setChild(r, 1, link, nextLo, nextHi);
            link = add(r);
        }
        return link;
    };
    // Bottom up: the last node (L0, leaves 1..7), then each level (next node, leaves 1..7).
    BvhNodeRecord node;
    glm::vec3 lo, hi;
    leafBox(0, lo, hi);
    setChild(node, 0, leaf(), lo, hi);
    setChild(node, 1, sevenLeaves(), hugeLo, hugeHi);
    for (int level = levels - 1; level >= 1; --level) {
        const int32_t next = add(node);
        node = BvhNodeRecord();
        setChild(node, 0, next, tinyLo, tinyHi);
        setChild(node, 1, sevenLeaves(), hugeLo, hugeHi);
    }
    records[0] = node;

    Hierarchy h;
    h.nodes.resize(records.size() * sizeof(BvhNodeRecord));
    std::memcpy(h.nodes.data(), records.data(), h.nodes.size());
    const WoopTriangleRecord across = woopRecord({13.5f, -3.0f, -3.0f}, {13.5f, 3.0f, -3.0f}, {13.5f, 0.0f, 4.0f});
    for (int slot = 0; slot < 16; ++slot) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&across);
        h.woop.insert(h.woop.end(), bytes, bytes + sizeof across);
        h.triangleOfSlot.push_back(0);
    }
    return h;
}

TEST(WideBvhDepthLimitTest, ATreeAtTheLimitWithFullLanesFitsTheWalksStack) {
    const Hierarchy h = fullLanesChain(WideBvh::maxDepth);
    WideBvh tree;
    ASSERT_TRUE(collapse(h, tree));
    ASSERT_EQ(tree.statistics().depth, WideBvh::maxDepth);
    ASSERT_EQ(tree.statistics().nodes, WideBvh::maxDepth);
    for (int n = 0; n < tree.statistics().nodes; ++n)
        for (int lane = 0; lane < WideBvh::arity; ++lane)
            ASSERT_NE(tree.nodeData()[n].child[lane], 0) << "node " << n << " lane " << lane << " is unused";

    // The same triangle in a tree of one leaf, walked by the reference walk.
    Hierarchy single = h;
    single.nodes.assign(3 * sizeof(BvhNodeRecord), 0);
    writeRecord(single.nodes, 0, recordWithBoxes(glm::vec3(-100.0f), glm::vec3(100.0f), ~1, ~2));
    writeRecord(single.nodes, 1, recordWithBoxes(glm::vec3(0.0f), glm::vec3(0.0f), 0, 16));
    writeRecord(single.nodes, 2, recordWithBoxes(glm::vec3(0.0f), glm::vec3(0.0f), 16, 16));

    const BvhTraversal::Ray ray = BvhTraversal::makeObjectRay(glm::mat4(1.0f), {-1.0f, 0.0f, 0.0f},
                                                              glm::normalize(glm::vec3(1.0f, 1e-3f, 2e-3f)));
    const BvhTraversal::Hit expected = bvhtest::traceHierarchy(single.nodes, 0, single.woop, ray);
    ASSERT_EQ(expected.slot, 0);
    for (InstructionSet set : supportedSets()) {
        // Every node but the last leaves seven children on the stack; the last
        // pushes all eight before it goes on with the nearest.
        WideBvhWalk::Counters counters;
        BvhTraversal::Hit hit;
        WideBvhWalk::countingFunction(set)(tree, ray, hit, counters);
        EXPECT_EQ(counters.nodeVisits, WideBvh::maxDepth) << WideBvhWalk::name(set);
        EXPECT_EQ(counters.maxStackEntries, (WideBvh::maxDepth - 1) * (WideBvh::arity - 1) + WideBvh::arity)
            << WideBvhWalk::name(set);
        EXPECT_LE(counters.maxStackEntries, WideBvh::walkStackEntries) << WideBvhWalk::name(set);
        EXPECT_EQ(hit.slot, expected.slot) << WideBvhWalk::name(set);
        EXPECT_EQ(hit.t, expected.t) << WideBvhWalk::name(set);
        const BvhTraversal::Hit plain = fastHit(set, tree, ray);
        EXPECT_EQ(plain.slot, expected.slot) << WideBvhWalk::name(set);
        EXPECT_EQ(plain.t, expected.t) << WideBvhWalk::name(set);
    }

    // One level more is past the limit: no tree.
    WideBvh deeper;
    EXPECT_FALSE(collapse(fullLanesChain(WideBvh::maxDepth + 1), deeper));
    EXPECT_TRUE(deeper.empty());
}

}  // namespace
