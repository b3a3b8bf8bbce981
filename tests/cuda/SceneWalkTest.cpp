// The ray tracer's walk of one uploaded hierarchy: through the trees derived
// at upload it finds what the walk of the bound records finds, and arrays
// bound after the derivation are walked as bound, never through stale trees.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleSoup.h"
#include "cuda/CommonDefs.h"
#include "cuda/SceneWalk.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

// The three vertices are always new ones, never shared with an earlier triangle, so base must be
// read before the loop appends them: the second triangle gets base 3 and indices 3, 4, 5. The
// bounds grow with each vertex.
void addTriangle(TriangleSoup& soup, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const int base = soup.vertexCount();
    for (const glm::vec3& p : {a, b, c}) {
        soup.positions.push_back(p);
        soup.normals.push_back(glm::vec3(0, 1, 0));
        soup.texCoords.push_back(glm::vec2(0));
        soup.boundsMin = glm::min(soup.boundsMin, p);
        soup.boundsMax = glm::max(soup.boundsMax, p);
    }
    soup.vertexIndices.push_back(glm::ivec3(base, base + 1, base + 2));
    soup.triangleMaterials.push_back(0);
}

// A staircase of 40 steps, two triangles each.
TriangleSoup stairs() {
    TriangleSoup soup;
    // Step i is a level tread at height 0.2 i, reaching from z = 0.3 i to 0.3 i + 0.3. The last
    // one lies at 7.8 and ends at z = 12. Treads meet edge to edge in z, so seen from above the
    // stairs have no gaps.
    for (int i = 0; i < 40; ++i) {
        const float y = 0.2f * float(i), z = 0.3f * float(i);
        addTriangle(soup, {-2, y, z}, {2, y, z}, {2, y, z + 0.3f});
        addTriangle(soup, {-2, y, z}, {2, y, z + 0.3f}, {-2, y, z + 0.3f});
    }
    return soup;
}

// Uploads node and Woop arrays as the CUDA manager does and binds them.
class UploadedArrays {
public:
    UploadedArrays(const std::vector<unsigned char>& nodes, const std::vector<unsigned char>& woop) {
        cudaMalloc(&nodeBuffer, nodes.size());
        cudaMemcpy(nodeBuffer, nodes.data(), nodes.size(), cudaMemcpyHostToDevice);
        cudaBindTexture(nullptr, t_nodesA, nodeBuffer, nodes.size());
        cudaMalloc(&woopBuffer, woop.size());
        cudaMemcpy(woopBuffer, woop.data(), woop.size(), cudaMemcpyHostToDevice);
        gd_trisA = static_cast<float4*>(woopBuffer);
    }
    // The globals are cleared before the buffers are freed, so no later walk reads freed memory.
    // Nothing earlier is restored: when two objects overlap, the inner one's end leaves nothing
    // bound, although the outer one's buffers still exist.
    ~UploadedArrays() {
        cudaUnbindTexture(t_nodesA);
        gd_trisA = nullptr;
        deriveUploadedHierarchies(nullptr);
        cudaFree(nodeBuffer);
        cudaFree(woopBuffer);
    }

private:
    void* nodeBuffer = nullptr;
    void* woopBuffer = nullptr;
};

// The reference result: it reads the host bytes directly and so depends neither on what is bound
// nor on derived trees. A node texel takes 16 bytes and a Woop slot 64, in rows of 16: slot 2, row
// 1 starts at byte 144.
BvhTraversal::Hit walkRecords(const std::vector<unsigned char>& nodes, const std::vector<unsigned char>& woop,
                              const BvhTraversal::Ray& ray) {
    auto fetchNode = [&](int texel) {
        glm::vec4 v;
        std::memcpy(&v, nodes.data() + size_t(texel) * 16, 16);
        return v;
    };
    auto fetchWoop = [&](int32_t slot, int row) {
        glm::vec4 v;
        std::memcpy(&v, woop.data() + size_t(slot) * 64 + size_t(row) * 16, 16);
        return v;
    };
    BvhTraversal::Hit hit;
    BvhTraversal::traverse(ray, fetchNode, fetchWoop, hit);
    return hit;
}

// The fixed seed gives every call in a build the same 500 rays, so the stages of a test are
// comparable. They start at height 10, above the top step, and the tilt lets some drift past the
// edges, so misses get compared too.
std::vector<BvhTraversal::Ray> raysAtStairs() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(-1.8f, 1.8f), z(0.5f, 11.0f), tilt(-0.2f, 0.2f);
    std::vector<BvhTraversal::Ray> rays;
    for (int i = 0; i < 500; ++i)
        rays.push_back(BvhTraversal::makeObjectRay(glm::mat4(1.0f), {x(random), 10.0f, z(random)},
                                                   glm::normalize(glm::vec3(tilt(random), -1.0f, tilt(random)))));
    return rays;
}

// Slot and distance must match exactly, with no tolerance. The count at the end keeps the
// comparison from passing on rays that nearly all miss.
void expectSameHits(const std::vector<unsigned char>& nodes, const std::vector<unsigned char>& woop,
                    const char* when) {
    int hits = 0;
    for (const BvhTraversal::Ray& ray : raysAtStairs()) {
        BvhTraversal::Hit seam;
        walkUploadedHierarchy(0, ray, seam);
        const BvhTraversal::Hit records = walkRecords(nodes, woop, ray);
        EXPECT_EQ(seam.slot, records.slot) << when;
        EXPECT_EQ(seam.t, records.t) << when;
        hits += records.slot >= 0;
    }
    EXPECT_GT(hits, 100) << when;
}

class SceneWalkTest : public ::testing::Test {
protected:
    SceneWalkTest() {
        testing::internal::CaptureStdout();  // the builder's progress lines
        // The soup is already filled here, because members are initialised in declaration order
        // before this body runs.
        bvh = std::make_unique<SerialisedBVH>(&soup);
        bvh->rebuildWithOffsets(0, 0);
        testing::internal::GetCapturedStdout();
        scene.nodes = bvh->nodes;
        scene.triWoop = bvh->triWoop;
        scene.sceneAccelerationNodes.resize(1);
    }

    TempWorkDir workDir;
    TriangleSoup soup = stairs();
    std::unique_ptr<SerialisedBVH> bvh;
    SerialisedSceneAccelerationStructure scene{nullptr};
};

// The bound arrays stay the same through all three stages; only the presence of derived trees
// changes.
TEST_F(SceneWalkTest, FindsTheHitsOfTheBoundRecords) {
    UploadedArrays uploaded(scene.nodes, scene.triWoop);
    expectSameHits(scene.nodes, scene.triWoop, "before any derivation");
    deriveUploadedHierarchies(&scene);
    expectSameHits(scene.nodes, scene.triWoop, "through the derived trees");
    deriveUploadedHierarchies(nullptr);
    expectSameHits(scene.nodes, scene.triWoop, "with the trees dropped");
}

TEST_F(SceneWalkTest, ArraysBoundAfterTheDerivationAreWalkedAsBound) {
    UploadedArrays first(scene.nodes, scene.triWoop);
    deriveUploadedHierarchies(&scene);
    // Other arrays bound without a new derivation: every step moved one unit
    // down, which a stale tree would not know.
    std::vector<unsigned char> moved = scene.triWoop;
    for (size_t slot = 0; slot < moved.size() / 64; ++slot) {
        float w0[4];
        std::memcpy(w0, moved.data() + slot * 64, 16);
        // Only row 0 is rewritten. A step at height 0.4 has w = 0.4 n.y, which becomes -0.6 n.y,
        // the plane at height -0.6.
        w0[3] -= w0[1];  // the plane n . p = w shifts by n.y for p.y - 1 (n = (0, n.y, 0))
        std::memcpy(moved.data() + slot * 64, w0, 16);
    }
    // The nodes keep their old boxes although the triangles have moved. The reference walks these
    // same nodes, so both sides are still comparable.
    UploadedArrays second(scene.nodes, moved);
    expectSameHits(scene.nodes, moved, "after rebinding");
}

// Rays with a NaN or infinite component, as a broken matrix or sample would
// give the ray tracer: through the derived trees they finish and find what
// the walk of the records finds.
TEST(SceneWalkNonFiniteTest, RaysThatAreNotFiniteFindWhatTheRecordsWalkFind) {
    // Three steps: a root whose lanes are not all used.
    TempWorkDir workDir;
    TriangleSoup soup;
    for (int i = 0; i < 3; ++i) {
        const float y = 0.2f * float(i), z = 0.3f * float(i);
        addTriangle(soup, {-2, y, z}, {2, y, z}, {2, y, z + 0.3f});
        addTriangle(soup, {-2, y, z}, {2, y, z + 0.3f}, {-2, y, z + 0.3f});
    }
    testing::internal::CaptureStdout();  // the builder's progress lines
    SerialisedBVH bvh(&soup);
    bvh.rebuildWithOffsets(0, 0);
    testing::internal::GetCapturedStdout();
    SerialisedSceneAccelerationStructure scene{nullptr};
    scene.nodes = bvh.nodes;
    scene.triWoop = bvh.triWoop;
    scene.sceneAccelerationNodes.resize(1);
    UploadedArrays uploaded(scene.nodes, scene.triWoop);
    deriveUploadedHierarchies(&scene);
    // Without trees the walk still answers from the bound arrays, so the comparisons below would
    // pass without testing the trees.
    ASSERT_TRUE(everyUploadedHierarchyDerived(&scene));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const glm::vec3 above(0.3f, 10.0f, 0.4f), down(0.01f, -1.0f, 0.02f);
    // Ray 0 is the finite control, checked by itself at the end.
    std::vector<BvhTraversal::Ray> rays{BvhTraversal::makeObjectRay(glm::mat4(1.0f), above, down)};
    // Each axis and value adds three rays: bad direction, bad origin, bad matrix diagonal. A
    // failing index i decodes as i - 1 = 9 axis + 3 value + kind: ray 14 gives 13 = 9 + 3 + 1, the
    // y axis, +inf, in the origin.
    for (int axis = 0; axis < 3; ++axis)
        for (float value : {nan, inf, -inf}) {
            glm::vec3 direction = down, origin = above;
            direction[axis] = value;
            origin[axis] = value;
            rays.push_back(BvhTraversal::makeObjectRay(glm::mat4(1.0f), above, direction));
            rays.push_back(BvhTraversal::makeObjectRay(glm::mat4(1.0f), origin, down));
            glm::mat4 broken(1.0f);
            broken[axis][axis] = value;
            rays.push_back(BvhTraversal::makeObjectRay(broken, above, down));
        }
    // This one starts among the steps, 0.1 above the middle of step 1, with only its z direction
    // NaN.
    rays.push_back(BvhTraversal::makeObjectRay(glm::mat4(1.0f), {0.0f, 0.3f, 0.45f}, {-1.0f, -1.0f, nan}));
    for (size_t i = 0; i < rays.size(); ++i) {
        BvhTraversal::Hit seam;
        walkUploadedHierarchy(0, rays[i], seam);
        const BvhTraversal::Hit records = walkRecords(scene.nodes, scene.triWoop, rays[i]);
        EXPECT_EQ(seam.slot, records.slot) << "ray " << i;
        // NaN never equals NaN, so this also fails if both walks return a NaN distance.
        EXPECT_EQ(seam.t, records.t) << "ray " << i;
    }
    // Guards against a scene where every ray misses. Ray 0 passes height 0.4 at z = 0.592, just
    // short of step 2, and reaches height 0.2 at z = 0.596, inside step 1 (0.3 to 0.6).
    BvhTraversal::Hit finite;
    walkUploadedHierarchy(0, rays[0], finite);
    EXPECT_GE(finite.slot, 0) << "the finite ray hits a step";
}

}  // namespace
