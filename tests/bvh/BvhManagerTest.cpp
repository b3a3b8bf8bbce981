/*
 * Checks how BvhManager turns a list of scene objects into the pieces of one acceleration
 * structure, and what happens when it is created, refreshed, created again or loaded by a later
 * run. The fixture builds two small meshes; the tests wrap them in SceneTestObjects, hand these to
 * createBvh() and read the manager's structure directly. In these scenes the moving ship's piece
 * comes first and the merged static geometry last. Some tests also trace a ray through the result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "BvhTestScenes.h"
#include "SceneTestObject.h"
#include "support/TempWorkDir.h"
#include "bvh/BvhManager.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"

namespace {

class BvhManagerTest : public ::testing::Test {
protected:
    TempWorkDir workDir;

    BvhManagerTest() {
        TriangleSoup box;
        bvhtest::addBox(box, {-1, -1, -1}, {1, 1, 1});
        boxMesh = meshFromSoup(box);
        TriangleSoup ship;
        bvhtest::addTriangle(ship, {0, 0, -2}, {1, 0, 1}, {-1, 0, 1});
        bvhtest::addTriangle(ship, {0, 0.5f, 0}, {1, 0, 1}, {-1, 0, 1});
        shipMesh = meshFromSoup(ship);
    }

    void createQuietly(BvhManager& manager, const std::vector<Object*>& objects) {
        bvhtest::capturedStdout([&] { manager.createBvh(objects, isFrozen); });
    }

    // Call this after createBvh(): sceneStructure is null before that, and it is dereferenced
    // here.
    const std::vector<TriangleBvhHolder*>& holders(const BvhManager& manager) {
        return manager.sceneStructure->structure->holders;
    }

    // Scene objects hold raw pointers to these meshes. The objects are locals of the test bodies,
    // so they are gone before the fixture frees the meshes.
    std::unique_ptr<Mesh> boxMesh, shipMesh;
};

glm::mat4 at(float x, float y, float z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }

TEST_F(BvhManagerTest, StaticModelsMergeIntoTheLastPieceAndMovingOnesKeepTheirOwn) {
    SceneTestObject columnA(boxMesh.get(), at(10, 0, 0), true);
    SceneTestObject ship(shipMesh.get(), at(0, 5, 0), false);
    SceneTestObject columnB(boxMesh.get(), at(-10, 0, 0), true);
    SceneTestObject light;  // no mesh: contributes nothing
    BvhManager manager;
    // The static columns stand on both sides of the ship in the list, so merging them cannot
    // depend on their being neighbours.
    createQuietly(manager, {&columnA, &ship, &light, &columnB});

    ASSERT_EQ(holders(manager).size(), 2u);
    const TriangleBvhHolder& shipHolder = *holders(manager)[0];
    const TriangleBvhHolder& staticHolder = *holders(manager)[1];
    EXPECT_EQ(shipHolder.object, &ship);
    EXPECT_EQ(shipHolder.soup->triangleCount(), 2);
    EXPECT_EQ(shipHolder.soup->positions[0], glm::vec3(0, 0, -2)) << "moving geometry stays in object space";
    EXPECT_EQ(staticHolder.object, nullptr);
    // Two boxes of 12 triangles each. Their centres at x = -10 and 10 with a half width of 1 give
    // the x bounds -11 and 11 below.
    EXPECT_EQ(staticHolder.soup->triangleCount(), 24);
    EXPECT_EQ(staticHolder.soup->boundsMin, glm::vec3(-11, -1, -1)) << "static geometry is baked into world space";
    EXPECT_EQ(staticHolder.soup->boundsMax, glm::vec3(11, 1, 1));

    // A reference, not a copy, so the check after the refresh reads the updated matrix.
    const auto& nodes = manager.sceneStructure->sceneAccelerationNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].worldToObject * glm::vec4(0, 5, 0, 1), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(nodes[1].worldToObject, glm::mat4(1.0f));

    // The ship moves; the per-frame refresh follows it.
    ship.setModelMatrix(at(3, 5, 0));
    manager.updateSceneAccelerationStructure();
    EXPECT_EQ(nodes[0].worldToObject * glm::vec4(3, 5, 0, 1), glm::vec4(0, 0, 0, 1));
    const auto hit =
        bvhtest::traceScene(*manager.sceneStructure, manager.sceneStructure->nodeCount(), {3, 10, 0}, {0, -1, 0});
    EXPECT_EQ(hit.node, 0);
    // The apex at y = 0.5 in object space is now at world y = 5.5, so a ray falling from y = 10
    // meets it at t = 4.5, before the flat triangle at t = 5.
    EXPECT_NEAR(hit.hit.t, 4.5f, 1e-4f);
}

TEST_F(BvhManagerTest, WithoutStaticObjectsTheLastPieceIsEmpty) {
    SceneTestObject ship(shipMesh.get());
    BvhManager manager;
    createQuietly(manager, {&ship});
    ASSERT_EQ(holders(manager).size(), 2u);
    EXPECT_EQ(holders(manager)[1]->soup->triangleCount(), 0);
    EXPECT_EQ(holders(manager)[1]->object, nullptr);
    // A count of 2 includes the empty last piece in the walk, which must then yield no hit.
    const auto miss = bvhtest::traceScene(*manager.sceneStructure, 2, {50, 50, 50}, {0, -1, 0});
    EXPECT_EQ(miss.node, -1);
}

TEST_F(BvhManagerTest, CreatingTwiceSaysSoAndKeepsTheFirstStructure) {
    SceneTestObject ship(shipMesh.get());
    BvhManager manager;
    createQuietly(manager, {&ship});
    SerialisedSceneAccelerationStructure* first = manager.sceneStructure;

    SceneTestObject column(boxMesh.get(), glm::mat4(1.0f), true);
    testing::internal::CaptureStderr();
    createQuietly(manager, {&ship, &column});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BvhManager::createBvh(): attempting to create the Bvh twice. Nahh..\n");
    // The pointer tells the two outcomes apart, since ship and column together would also make two
    // holders.
    EXPECT_EQ(manager.sceneStructure, first);
    EXPECT_EQ(holders(manager).size(), 2u);
}

TEST_F(BvhManagerTest, RefreshingBeforeCreationDoesNothing) {
    BvhManager manager;
    manager.updateSceneAccelerationStructure();
    EXPECT_EQ(manager.sceneStructure, nullptr);
}

TEST_F(BvhManagerTest, ASecondRunLoadsEveryPieceAndPrintsNoBuildLine) {
    SceneTestObject columnA(boxMesh.get(), at(10, 0, 0), true);
    SceneTestObject ship(shipMesh.get(), at(0, 5, 0), false);
    std::string firstRun, secondRun;
    std::vector<unsigned char> firstNodes;
    {
        BvhManager manager;
        firstRun = bvhtest::capturedStdout([&] { manager.createBvh({&columnA, &ship}, isFrozen); });
        // Copied, because the comparison comes after this manager is destroyed.
        firstNodes = manager.sceneStructure->nodes;
    }
    BvhManager manager;
    secondRun = bvhtest::capturedStdout([&] { manager.createBvh({&columnA, &ship}, isFrozen); });
    EXPECT_NE(firstRun.find("BVH builder: "), std::string::npos);
    // Only the line that says the static hierarchy came from its cache file, and how long that took.
    EXPECT_EQ(secondRun.rfind(
                  "BvhManager: hierarchy of the static geometry (12 triangles) loaded from the cache file ", 0),
              0u)
        << secondRun;
    EXPECT_EQ(std::count(secondRun.begin(), secondRun.end(), '\n'), 1) << secondRun;
    EXPECT_EQ(manager.sceneStructure->nodes, firstNodes);
}

}  // namespace
