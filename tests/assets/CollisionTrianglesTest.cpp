// The physics engine's view of a mesh's triangles over distinct corners: the
// same triangles, in the same order, and the same simulation as over a copy
// of every corner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <btBulletDynamicsCommon.h>

#include "assets/CollisionTriangles.h"

namespace {

// A bumpy 6 x 6 grid of quads, two triangles each: inner corners are shared
// by six triangles. One corner is given as -0.0 where its neighbours say 0.0.
std::vector<glm::vec3> bumpyGrid() {
    auto height = [](int i, int j) { return 0.3f * std::sin(float(i) * 1.3f) * std::cos(float(j) * 0.7f); };
    auto corner = [&](int i, int j) { return glm::vec3(float(i) - 3.0f, height(i, j), float(j) - 3.0f); };
    std::vector<glm::vec3> corners;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            for (const glm::vec3& p : {corner(i, j), corner(i, j + 1), corner(i + 1, j + 1),  //
                                       corner(i, j), corner(i + 1, j + 1), corner(i + 1, j)})
                corners.push_back(p);
        }
    }
    corners[0].y = -0.0f;  // corner (0, 0), +0.0 in the triangle after it
    return corners;
}

// A box dropped tumbling onto the shape; its transform after two seconds.
btTransform dropBoxOnto(btStridingMeshInterface* triangles) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));

    btGImpactMeshShape ground(triangles);
    ground.setMargin(0.01f);
    ground.updateBound();
    btDefaultMotionState groundState;
    btRigidBody groundBody(0.0f, &groundState, &ground);
    world.addRigidBody(&groundBody);

    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    box.calculateLocalInertia(1.0f, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0.4f, 2.0f, -0.7f));
    start.setRotation(btQuaternion(btVector3(1, 1, 0).normalized(), 0.6f));
    btDefaultMotionState boxState(start);
    btRigidBody boxBody(1.0f, &boxState, &box, inertia);
    boxBody.setAngularVelocity(btVector3(1.0f, 0.3f, -2.0f));
    world.addRigidBody(&boxBody);

    for (int step = 0; step < 120; ++step) world.stepSimulation(1.0f / 60.0f, 7, 1.0f / 60.0f);
    btTransform end;
    boxState.getWorldTransform(end);
    world.removeRigidBody(&boxBody);
    world.removeRigidBody(&groundBody);
    return end;
}

bool sameBits(const btTransform& a, const btTransform& b) {
    btScalar ma[16], mb[16];
    a.getOpenGLMatrix(ma);
    b.getOpenGLMatrix(mb);
    return std::memcmp(ma, mb, sizeof(ma)) == 0;
}

}  // namespace

TEST(CollisionTriangles, HoldTheTrianglesInOrderOverTheDistinctCorners) {
    const std::vector<glm::vec3> corners = bumpyGrid();
    CollisionTriangles triangles(corners);
    EXPECT_EQ(triangles.distinctCorners(), 7 * 7 + 1) << "the grid's corners, and -0.0 apart from 0.0";

    const unsigned char* vertexBase = nullptr;
    const unsigned char* indexBase = nullptr;
    int vertexCount = 0, stride = 0, indexStride = 0, faceCount = 0;
    PHY_ScalarType vertexType, indexType;
    triangles.getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, stride, &indexBase,
                                               indexStride, faceCount, indexType);
    ASSERT_EQ(faceCount, 72);
    ASSERT_EQ(vertexType, PHY_FLOAT);
    ASSERT_EQ(indexType, PHY_INTEGER);
    for (size_t slot = 0; slot < corners.size(); ++slot) {
        const int index = reinterpret_cast<const int*>(indexBase + (slot / 3) * size_t(indexStride))[slot % 3];
        ASSERT_GE(index, 0);
        ASSERT_LT(index, vertexCount);
        const float* p = reinterpret_cast<const float*>(vertexBase + size_t(index) * size_t(stride));
        EXPECT_EQ(std::memcmp(p, &corners[slot], sizeof(glm::vec3)), 0) << "corner " << slot;
    }
    triangles.unLockReadOnlyVertexBase(0);
}

// The engine over a copy of every corner, as meshes were given to it before,
// and over the distinct corners: a box tumbling onto the grid ends up in the
// same place to the bit.
TEST(CollisionTriangles, ABoxFallsOntoThemExactlyAsOntoACopyOfEveryCorner) {
    const std::vector<glm::vec3> corners = bumpyGrid();
    btTriangleMesh everyCorner(true, true);
    for (size_t slot = 0; slot < corners.size(); slot += 3) {
        auto v = [&](size_t i) { return btVector3(corners[i].x, corners[i].y, corners[i].z); };
        everyCorner.addTriangle(v(slot), v(slot + 1), v(slot + 2), false);
    }
    CollisionTriangles distinct(corners);

    const btTransform reference = dropBoxOnto(&everyCorner);
    EXPECT_LT(reference.getOrigin().y(), 1.0f) << "the box came to rest on the grid";
    EXPECT_GT(reference.getOrigin().y(), -0.5f);
    EXPECT_TRUE(sameBits(dropBoxOnto(&distinct), reference));
}
