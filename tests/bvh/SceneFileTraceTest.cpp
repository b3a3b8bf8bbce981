// The pieces of a user's scene file in the ray tracer's hierarchy: a traced
// ray meets the turned quad of the glTF fixture where the whole-program test
// (tests/app/SceneFileProgramTest.cpp) finds it drawn, and misses beside it.
#include <gtest/gtest.h>

#include "BvhTestScenes.h"
#include "assets/SceneFile.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleSoup.h"
#include "support/SceneFileFixtures.h"
#include "support/TempWorkDir.h"

using scene_fixtures::TwoQuadsAndALamp;

TEST(SceneFileTrace, ARayFromTheFilesCameraMeetsTheTurnedQuadWhereItsHierarchyPutsIt) {
    TempWorkDir dir;
    SceneFileContents contents;
    std::string error;
    ASSERT_TRUE(SceneFile::read(scene_fixtures::writeTwoQuadsAndALamp(dir.path()), 1.0f, &contents, &error))
        << error;
    // As the hierarchy manager adds static pieces: world-space vertices, the identity.
    TriangleSoup soup;
    for (const ScenePiece& piece : contents.pieces)
        soup.addMeshData(true, piece.vertices.get(), piece.vertexCount, piece.indices.get(), piece.triangleCount,
                         glm::mat4(1.0f));
    const SerialisedBVH bvh(&soup);
    struct Case {
        const char* what;
        glm::vec3 target;  // on the quads' plane z = 0
        bool hits;
    };
    const Case cases[] = {
        {"just inside the turned quad's top corner", TwoQuadsAndALamp::rightTopCorner() - glm::vec3(0, 0.25f, 0),
         true},
        {"beside that corner, where an unturned quad would be",
         TwoQuadsAndALamp::rightTopCorner() + glm::vec3(1.0f, -0.25f, 0), false},
        {"the left quad's centre", TwoQuadsAndALamp::leftCentre(), true},
    };
    for (const Case& c : cases) {
        const glm::vec3 origin = TwoQuadsAndALamp::camera();
        const BvhTraversal::Hit hit = bvhtest::traceSerialised(bvh, origin, c.target - origin);
        EXPECT_EQ(hit.slot >= 0 && hit.t < 1.5f, c.hits) << c.what << ": t " << hit.t;
        // The direction runs from the camera to the target: a hit on the plane is at t = 1.
        if (c.hits) {
            EXPECT_NEAR(hit.t, 1.0f, 1e-4f) << c.what;
        }
    }
}
