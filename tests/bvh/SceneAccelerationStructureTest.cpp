/*
 * Builds scenes from several pieces and checks that their separate hierarchies end up in shared
 * arrays with the right numbering. Each piece becomes a holder with its own hierarchy; the holders
 * are added to a structure in order, and building the serialised scene joins their arrays,
 * shifting nodes, slots, triangles and vertices past those of earlier pieces. Cache files in the
 * working directory link the builds within a test: a later build may load what an earlier one
 * wrote, and must still get its own offsets. Some tests also trace a ray to show that the joined
 * arrays can be traversed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>

#include "BvhTestScenes.h"
#include "SceneTestObject.h"
#include "support/TempWorkDir.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"

namespace {

using bvhtest::addTriangle;

// The index counts four-byte integers, not bytes. memcpy reads them from the byte array without
// breaking aliasing or alignment rules.
int32_t intAt(const std::vector<unsigned char>& bytes, size_t index) {
    int32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

class SceneAccelerationStructureTest : public ::testing::Test {
protected:
    // A new fixture, and so a new directory, is made for each test: no cache file carries over
    // from one test to another.
    TempWorkDir workDir;

    // Builds a scene over the given (soup, object) pieces, in order.
    std::unique_ptr<SerialisedSceneAccelerationStructure> buildScene(
        std::vector<std::pair<TriangleSoup, const Object*>> pieces) {
        // The holders get heap copies of the soups, so `pieces` may go when this returns. The
        // objects are passed on as pointers and must outlive later updates of the scene.
        auto* structure = new SceneAccelerationStructure();
        bvhtest::capturedStdout([&] {
            for (auto& piece : pieces) {
                auto* holder = new TriangleBvhHolder(new TriangleSoup(piece.first), piece.second);
                holder->createBvh();
                structure->addSubBvh(holder);
            }
        });
        auto scene = std::make_unique<SerialisedSceneAccelerationStructure>(structure);
        bvhtest::capturedStdout([&] { scene->build(); });
        return scene;
    }
};

TEST_F(SceneAccelerationStructureTest, ASecondHolderIsNumberedAfterTheFirst) {
    // A: node array 8192 bytes, 50 slots, 40 triangles, 30 vertices (a 6 x 5
    // vertex grid). Its arrays are given those sizes as a cache file would.
    TriangleSoup gridSoup;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) {
            gridSoup.positions.push_back(glm::vec3(float(i), float(j), 0.0f));
            gridSoup.normals.push_back(glm::vec3(0, 0, 1));
            gridSoup.texCoords.push_back(glm::vec2(float(i), float(j)));
        }
    // The 5 x 4 cells give two triangles each, 40 in all. The first cell yields {0, 1, 7} and {0,
    // 7, 6}.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            const int v = j * 6 + i;
            gridSoup.vertexIndices.push_back({v, v + 1, v + 7});
            gridSoup.vertexIndices.push_back({v, v + 7, v + 6});
            gridSoup.triangleMaterials.push_back(1);
            gridSoup.triangleMaterials.push_back(1);
        }
    auto* holderA = new TriangleBvhHolder(new TriangleSoup(gridSoup), nullptr);
    bvhtest::capturedStdout([&] { holderA->createBvh(); });
    // A null root is how a hierarchy loaded from a cache file looks; the tests further down rely
    // on the same sign.
    delete holderA->bvh->bvh->root;
    holderA->bvh->bvh->root = nullptr;
    // Zeros will do, since B's numbering depends on A's sizes and not on its contents. There are
    // more slots (50) than triangles (40), so mixing up the two offsets would be noticed.
    holderA->bvh->nodes.assign(8192, 0);
    holderA->bvh->triWoop.assign(50 * 64, 0);
    holderA->bvh->triIndex.assign(50 * 4, 0);

    TriangleSoup soupB;
    addTriangle(soupB, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 7);
    addTriangle(soupB, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, 9);
    auto* holderB = new TriangleBvhHolder(new TriangleSoup(soupB), nullptr);
    bvhtest::capturedStdout([&] { holderB->createBvh(); });

    auto* structure = new SceneAccelerationStructure();
    structure->addSubBvh(holderA);
    structure->addSubBvh(holderB);
    SerialisedSceneAccelerationStructure scene(structure);
    scene.build();

    ASSERT_EQ(scene.nodeCount(), 2u);
    EXPECT_EQ(scene.sceneAccelerationNodes[0].nodeOffset, 0);
    // Node offsets count 16-byte units: 8192 / 16 = 512.
    EXPECT_EQ(scene.sceneAccelerationNodes[1].nodeOffset, 512);
    EXPECT_EQ(holderB->bvh->slotOffset, 50u);
    EXPECT_EQ(holderB->bvh->triangleOffset, 40u);
    EXPECT_EQ(scene.nodes.size(), 8192u + 4096u);
    EXPECT_EQ(scene.triIndex.size(), (50u + 2u) * 4);
    EXPECT_EQ(scene.triWoop.size(), (50u + 2u) * 64);

    // B's leaf (its root wrapped, record 1) covers global slots 50..51 and
    // names global triangles 40 and 41.
    EXPECT_EQ(intAt(scene.nodes, 8192 / 4 + 16 + 12), 50);
    // The end is exclusive: 50 + 2 slots = 52. B's nodes begin at integer 8192 / 4 = 2048, and
    // record 1 lies 16 integers further on.
    EXPECT_EQ(intAt(scene.nodes, 8192 / 4 + 16 + 13), 52);
    std::vector<int32_t> triangles = {intAt(scene.triIndex, 50), intAt(scene.triIndex, 51)};
    // The order of triangles within a leaf is not part of what is tested.
    std::sort(triangles.begin(), triangles.end());
    EXPECT_EQ(triangles, (std::vector<int32_t>{40, 41}));

    // 40 + 2 triangles. B's vertex numbers move up by A's 30 vertices, so its first triangle {0,
    // 1, 2} becomes {30, 31, 32}.
    ASSERT_EQ(scene.vertexIndices.size(), 42u);
    EXPECT_EQ(scene.vertexIndices[0], glm::ivec3(0, 1, 7));
    EXPECT_EQ(scene.vertexIndices[40], glm::ivec3(30, 31, 32));
    EXPECT_EQ(scene.triangleMaterials[40], 7);
    EXPECT_EQ(scene.triangleMaterials[41], 9);
    EXPECT_EQ(scene.normals.size(), 36u);
    EXPECT_EQ(scene.texCoords.size(), 36u);
    EXPECT_EQ(scene.texCoords[30], glm::vec2(0, 0));
}

TEST_F(SceneAccelerationStructureTest, TopLevelMatricesFollowTheirObjects) {
    TriangleSoup box;
    bvhtest::addBox(box, {-1, -1, -1}, {1, 1, 1});
    SceneTestObject mover;
    auto scene = buildScene({{box, &mover}, {box, nullptr}});

    // A byte copy of the nodes, 112 bytes each, to compare with after the move.
    std::vector<unsigned char> before(scene->sceneAccelerationNodes.size() * 112);
    std::memcpy(before.data(), scene->sceneAccelerationNodes.data(), before.size());
    EXPECT_EQ(scene->sceneAccelerationNodes[0].worldToObject, glm::mat4(1.0f));

    mover.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0)));
    scene->updateSceneAccelerationNodes();

    // The matrix must be the inverse of the object's translation, taking its new centre (5, 0, 0)
    // back to the origin.
    const glm::vec4 origin = scene->sceneAccelerationNodes[0].worldToObject * glm::vec4(5, 0, 0, 1);
    EXPECT_EQ(origin, glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(scene->sceneAccelerationNodes[1].worldToObject, glm::mat4(1.0f)) << "no object: identity for good";

    // Only the matrices (the first 64 bytes of each node) changed.
    std::vector<unsigned char> after(before.size());
    std::memcpy(after.data(), scene->sceneAccelerationNodes.data(), after.size());
    for (size_t node = 0; node < 2; ++node)
        for (size_t byte = 64; byte < 112; ++byte)
            EXPECT_EQ(after[node * 112 + byte], before[node * 112 + byte]) << "node " << node << " byte " << byte;
    // Shows that the first matrix did change, as the loop above would also pass if nothing had
    // been updated.
    EXPECT_NE(std::memcmp(after.data(), before.data(), 64), 0);

    // The traversal now finds the box around (5, 0, 0) in the moved piece.
    const auto hit = bvhtest::traceScene(*scene, scene->nodeCount(), {5, 0, 10}, {0, 0, -1});
    EXPECT_EQ(hit.node, 0);
    // From z = 10 down to the box's face at z = 1 is 9. The second box still spans x from -1 to 1,
    // so the ray at x = 5 misses it.
    EXPECT_NEAR(hit.hit.t, 9.0f, 1e-5f);
}

TEST_F(SceneAccelerationStructureTest, TwoHundredFiftySixPiecesAreAllCounted) {
    // More pieces than one byte can count: the last one must still be hit.
    std::vector<std::unique_ptr<SceneTestObject>> objects;
    // These are plain pointers into `objects`, where each object has its own allocation and stays
    // put as the vector grows.
    std::vector<std::pair<TriangleSoup, const Object*>> pieces;
    TriangleSoup triangle;
    addTriangle(triangle, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (int i = 0; i < 256; ++i) {
        objects.push_back(std::make_unique<SceneTestObject>(
            nullptr, glm::translate(glm::mat4(1.0f), glm::vec3(3.0f * float(i), 0, 0))));
        pieces.push_back({triangle, objects.back().get()});
    }
    auto scene = buildScene(pieces);
    ASSERT_EQ(scene->nodeCount(), 256u);
    // Piece 255 starts at x = 765. The ray at (765.25, 0.25) falls inside its triangle, because
    // 0.25 + 0.25 is less than 1.
    const auto hit = bvhtest::traceScene(*scene, scene->nodeCount(), {3.0f * 255 + 0.25f, 0.25f, 1}, {0, 0, -1});
    EXPECT_EQ(hit.node, 255);
    // With one triangle per piece, the global triangle number equals the piece number.
    EXPECT_EQ(hit.triangle, 255);
    // Every piece hashes alike and shares one cache file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(SceneAccelerationStructureTest, ASceneThatChangedBetweenRunsStillGetsItsOwnOffsets) {
    // Run 1 has the hall alone; run 2 puts a new crate before it, so the
    // hall's cached arrays are loaded at other slot and triangle offsets.
    const TriangleSoup hall = bvhtest::makeHall();
    TriangleSoup crate;
    bvhtest::addBox(crate, {-1, -1, -1}, {1, 1, 1});
    // The scene itself is dropped; this run is needed for the cache file it leaves behind.
    buildScene({{hall, nullptr}});
    auto changed = buildScene({{crate, nullptr}, {hall, nullptr}});
    EXPECT_EQ(changed->structure->holders[1]->bvh->bvh->root, nullptr) << "the hall comes from its cache file";

    std::unique_ptr<SerialisedSceneAccelerationStructure> cold;
    {
        // The nested directory hides the hall's cache file, so this scene is built from nothing
        // and serves as the reference.
        TempWorkDir empty;
        cold = buildScene({{crate, nullptr}, {hall, nullptr}});
    }
    EXPECT_EQ(changed->nodes, cold->nodes);
    EXPECT_EQ(changed->triWoop, cold->triWoop);
    EXPECT_EQ(changed->triIndex, cold->triIndex);
}

TEST_F(SceneAccelerationStructureTest, PiecesSharingACacheFileEachGetTheirOwnOffsets) {
    // The second piece loads the file the first one wrote within the same
    // run; its arrays must still carry its own offsets. A second run loads
    // both from the file.
    const TriangleSoup hall = bvhtest::makeHall();
    TriangleSoup small;
    addTriangle(small, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Expects the hall as pieces 0 and 2 with the one-triangle piece between them, so the second
    // copy starts one slot and one triangle after the end of the first.
    auto expectCopiesAgree = [&](const SerialisedSceneAccelerationStructure& scene) {
        const SerialisedBVH& first = *scene.structure->holders[0]->bvh;
        const SerialisedBVH& second = *scene.structure->holders[2]->bvh;
        ASSERT_EQ(second.slotOffset, first.slotCount() + 1u);
        EXPECT_EQ(second.triangleOffset, unsigned(hall.triangleCount() + 1));
        // Slots are local to each piece's own arrays. Entry by entry, the second copy names the
        // first one's triangle plus the hall's count plus 1.
        for (int slot = 0; slot < first.slotCount(); ++slot)
            ASSERT_EQ(intAt(second.triIndex, size_t(slot)),
                      intAt(first.triIndex, size_t(slot)) + hall.triangleCount() + 1);
        // Same ray, both copies: the first copy hits at its own slots.
        const auto hit = bvhtest::traceScene(scene, scene.nodeCount(), {0, 4, 0}, {0, -1, 0});
        // The copies lie in the same place, so the ray meets both at the same distance and the
        // earlier piece has to win.
        EXPECT_EQ(hit.node, 0);
        EXPECT_LT(hit.triangle, hall.triangleCount());
    };
    auto firstRun = buildScene({{hall, nullptr}, {small, nullptr}, {hall, nullptr}});
    expectCopiesAgree(*firstRun);
    auto secondRun = buildScene({{hall, nullptr}, {small, nullptr}, {hall, nullptr}});
    // In this run the third piece comes from the file, and the joined arrays must still equal
    // those of the first run.
    EXPECT_EQ(secondRun->structure->holders[2]->bvh->bvh->root, nullptr);
    expectCopiesAgree(*secondRun);
    EXPECT_EQ(secondRun->nodes, firstRun->nodes);
    EXPECT_EQ(secondRun->triIndex, firstRun->triIndex);
}

}  // namespace
