// The mesh catalogue for the built-in kinds and unknown kinds.
#include <gtest/gtest.h>

#include "assets/Mesh.h"
#include "assets/MeshManager.h"
#include "support/GlContext.h"

namespace {
class MeshManagerTest : public GlTest {};
}  // namespace

TEST_F(MeshManagerTest, BuiltInKindsAreMadeOnceAndShared) {
    struct Case {
        MeshType type;
        unsigned primitive;
        int elements;
        int indicesPerElement;
        bool clientCopy;
    };
    // The lens flare has no client copy because its generator fills a vertex array itself and
    // hands over no vertex or index arrays.
    const Case cases[] = {
        {MeshType::Skybox, GL_TRIANGLES, 12, 3, true},
        {MeshType::SpaceDust, GL_POINTS, 20000, 1, true},
        {MeshType::LensFlare, GL_POINTS, 10, 1, false},
        {MeshType::Quad, GL_TRIANGLES, 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Mesh* mesh = MeshManager::instance()->loadMesh(c.type);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->primitiveType, c.primitive);
        EXPECT_EQ(mesh->numElements(), c.elements);
        EXPECT_EQ(mesh->indicesPerElement, c.indicesPerElement);
        EXPECT_EQ(mesh->hasClientData, c.clientCopy);
        // The second request must return the same pointer, not an equal mesh built again.
        EXPECT_EQ(MeshManager::instance()->loadMesh(c.type), mesh);
    }
    EXPECT_NE(MeshManager::instance()->loadMesh(MeshType::Skybox),
              MeshManager::instance()->loadMesh(MeshType::Quad));
}

// The manager is shared by the whole test program, so these values must not be requested by an
// earlier test: the null would already be cached and the message would be missing here.
TEST_F(MeshManagerTest, UnknownKindsAreReportedOnceAndCachedAsNull) {
    for (int value : {1, 7, 42}) {
        SCOPED_TRACE(value);
        // The capture spans both calls, so comparing the whole text with a single line proves that
        // the second call printed nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(MeshManager::instance()->loadMesh(MeshType(value)), nullptr);
        EXPECT_EQ(MeshManager::instance()->loadMesh(MeshType(value)), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "MeshManager::loadMesh: Trying to load an unknown mesh!\n");
    }
}

// Plain TEST without the GL fixture, as asking for the path draws and loads nothing.
TEST(MeshManager, ModelsLiveBesideTheWorkingDirectory) {
    EXPECT_EQ(MeshManager::instance()->modelsDirectory(), "../data/models/");
}
