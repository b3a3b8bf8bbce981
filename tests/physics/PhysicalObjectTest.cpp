// Physical objects against the application's physics world, without GL: the
// transform exchange in both directions, static bodies, the scaling warning,
// the static-flag exemption and the order of destruction.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "physics/PhysicalObject.h"

namespace {

// Every test goes through here first, because a PhysicalObject joins the application's world when
// it is built. Repeated calls are harmless: initBulletEngine() keeps a world that already exists,
// so all tests share one, and each object must be destroyed before its test ends to leave it as it
// was.
btDiscreteDynamicsWorld* world() {
    Application::instance()->initBulletEngine();
    return Application::instance()->dynamicsWorld();
}

// A unit box body whose motion state starts at `position`: the construction
// form that takes Bullet's own construction info.
btRigidBody::btRigidBodyConstructionInfo boxInfo(float mass, const glm::vec3& position,
                                                 btMotionState* state = nullptr) {
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(position.x, position.y, position.z));
    // The start pose travels in the motion state alone. A state passed in by the caller replaces
    // this default one, and `position` is then ignored.
    if (!state) state = new btDefaultMotionState(start);
    btVector3 inertia(0, 0, 0);
    // Bullet treats mass 0 as static, and such a body keeps zero inertia, so the calculation is
    // left out for it.
    if (mass != 0.0f) PhysicalObject::unitBoxShape()->calculateLocalInertia(mass, inertia);
    return btRigidBody::btRigidBodyConstructionInfo(mass, state, PhysicalObject::unitBoxShape(), inertia);
}

// The search compares addresses and never looks inside the body, so it can also be asked about a
// body that is being torn down. Bullet's findLinearSearch() returns the array's size when it finds
// nothing.
bool worldHolds(btRigidBody* body) {
    const btCollisionObjectArray& objects = world()->getCollisionObjectArray();
    return objects.findLinearSearch(body) != objects.size();
}

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
    // glm matrices are indexed column first, and the message names a differing element in that
    // same order.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "m[" << c << "][" << r << "]";
}

const float fixedStep = 1.0f / 60.0f;

}  // namespace

TEST(PhysicalObject, ABoxOfMassOneFallsAndItsMatrixFollowsFromTheNextFrame) {
    world();
    PhysicalObject box(MeshType::None, boxInfo(1.0f, {0, 1, 0}));
    EXPECT_FLOAT_EQ(box.mass(), 1.0f);
    // No step has run yet, so this update copies the start pose from the motion state into the
    // matrix.
    box.update(fixedStep);
    EXPECT_FLOAT_EQ(box.position().y, 1.0f);

    // Bullet updates the velocity before the position, so after n steps the fall is
    // g·dt²·n(n+1)/2. For 30 steps that is 9.81 · 465 / 3600 = 1.267, ending at -0.267. This is
    // 0.041 below the closed formula's -0.226 and explains the tolerance of 0.06.
    for (int frame = 0; frame < 30; ++frame) {
        const float before = box.position().y;
        // The order matters: the step moves the body and its motion state, and only the following
        // update() carries the result over to the matrix.
        Application::instance()->stepSimulation(fixedStep);
        EXPECT_FLOAT_EQ(box.position().y, before) << "the step alone does not touch the matrix";
        box.update(fixedStep);
        btTransform t;
        box.btBody()->getMotionState()->getWorldTransform(t);
        EXPECT_FLOAT_EQ(box.position().y, t.getOrigin().y()) << "frame " << frame;
    }
    // Half a second of free fall: 1 - g t^2 / 2 = -0.226 (the integrator's steps land a little lower).
    EXPECT_NEAR(box.position().y, 1.0f - 0.5f * 9.81f * 0.25f, 0.06f);
    EXPECT_FLOAT_EQ(box.position().x, 0.0f);
}

TEST(PhysicalObject, AStaticBodyStaysWhereItWasCreated) {
    world();
    PhysicalObject ground(MeshType::None, boxInfo(0.0f, {2, 3, 4}));
    EXPECT_EQ(ground.mass(), 0.0f);
    for (int frame = 0; frame < 20; ++frame) {
        Application::instance()->stepSimulation(fixedStep);
        ground.update(fixedStep);
    }
    // Exact comparison works because nothing moves the body and these small whole numbers are
    // exact as floats.
    EXPECT_EQ(ground.position(), glm::vec3(2, 3, 4));
}

TEST(PhysicalObject, AStaticBodySnapsBackToItsCreationPoseAfterSetPosition) {
    world();
    PhysicalObject pillar(MeshType::None, boxInfo(0.0f, {1, 2, 3}));
    pillar.setStatic();
    pillar.setPosition(5, 6, 7);
    EXPECT_EQ(pillar.position(), glm::vec3(5, 6, 7)) << "a static physical object takes the matrix";
    EXPECT_EQ(pillar.btBody()->getCenterOfMassPosition(), btVector3(5, 6, 7)) << "and the body moves";
    // setPosition() moved the matrix and the body but not the motion state, and Bullet never
    // writes a static body's transform back to its state. The update therefore reads the old pose
    // again.
    pillar.update(fixedStep);
    EXPECT_EQ(pillar.position(), glm::vec3(1, 2, 3)) << "the motion state still holds the creation pose";
}

// Construction info may come without a motion state: Bullet then keeps only
// the body's own transform, which the object follows instead.
TEST(PhysicalObject, ABodyWithoutAMotionStateIsFollowedThroughItsOwnTransform) {
    world();
    btVector3 inertia(0, 0, 0);
    PhysicalObject::unitBoxShape()->calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, PhysicalObject::unitBoxShape(), inertia);
    // Bullet reads this field only when the info has no motion state; with one, the state's
    // transform wins.
    info.m_startWorldTransform.setOrigin(btVector3(1, 2, 3));
    PhysicalObject box(MeshType::None, info);
    ASSERT_EQ(box.btBody()->getMotionState(), nullptr);
    box.update(fixedStep);
    EXPECT_EQ(box.position(), glm::vec3(1, 2, 3)) << "the start transform of the construction info";
    for (int frame = 0; frame < 10; ++frame) {
        Application::instance()->stepSimulation(fixedStep);
        box.update(fixedStep);
        EXPECT_FLOAT_EQ(box.position().y, box.btBody()->getWorldTransform().getOrigin().y()) << "frame " << frame;
    }
    EXPECT_LT(box.position().y, 2.0f) << "the body falls";
    box.setPosition(4, 5, 6);
    // No step is needed in between here: the update reads the body's own transform, which
    // setPosition() has just changed. A body with a motion state would need a step first.
    box.update(fixedStep);
    EXPECT_EQ(box.position(), glm::vec3(4, 5, 6)) << "a matrix set from outside moves the body it follows";
}

TEST(PhysicalObject, AMatrixSetFromOutsideBecomesTheBodysTransform) {
    world();
    PhysicalObject box(MeshType::None, boxInfo(1.0f, {0, 0, 0}));
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    // The tilted axis gives a rotation matrix that is not symmetric, so a transposed basis would
    // fail the comparison below.
    m = glm::rotate(m, 0.5f, glm::normalize(glm::vec3(1, 2, -1)));
    box.setModelMatrix(m);
    const btTransform t = box.btBody()->getCenterOfMassTransform();
    // Bullet's basis is indexed by row first and glm's matrix by column first, hence the swapped
    // indices.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(t.getBasis()[row][column], m[column][row], 1e-6f) << row << "," << column;
    EXPECT_EQ(t.getOrigin(), btVector3(1, 2, 3));
    // One step writes the moved body back into the motion state; the next update shows it.
    Application::instance()->stepSimulation(fixedStep);
    box.update(fixedStep);
    // Cutting both matrices down to 3 x 3 compares the rotation alone, since the step has also let
    // the box fall.
    expectMatrixNear(glm::mat4(glm::mat3(box.modelMatrix())), glm::mat4(glm::mat3(m)), 1e-4f);
    // Only x is checked: one step of gravity lowers y by about 9.81 / 3600 = 0.0027, far more than
    // this tolerance.
    EXPECT_NEAR(box.position().x, 1.0f, 1e-4f);
}

TEST(PhysicalObject, ScalingWarnsAndTheScaleIsGoneAfterTheNextUpdate) {
    world();
    PhysicalObject box(MeshType::None, boxInfo(0.0f, {0, 1, 0}));
    testing::internal::CaptureStdout();
    box.scale(2, 2, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Object::scale(): Warning, scaling an PhysicalObject, this is not supported by bullet, so weird "
              "things might happen. \n");
    EXPECT_FLOAT_EQ(glm::length(glm::vec3(box.modelMatrix()[0])), 2.0f);
    // The update rebuilds the matrix from a rigid transform, which has no scale, so every axis is
    // back to length 1.
    box.update(fixedStep);
    for (int column = 0; column < 3; ++column)
        EXPECT_FLOAT_EQ(glm::length(glm::vec3(box.modelMatrix()[column])), 1.0f) << "column " << column;
}

TEST(PhysicalObject, OnlyPhysicalObjectsEscapeTheStaticRefusal) {
    world();
    Object plain(MeshType::None);
    PhysicalObject physical(MeshType::None, boxInfo(0.0f, {0, 0, 0}));
    struct Case {
        Object* object;
        bool accepts;
    } cases[] = {{&plain, false}, {&physical, true}};
    for (const Case& c : cases) {
        // The calls go through Object*, so the same statements reach both types. Capturing starts
        // after setStatic(), which leaves only what setPosition() prints to be judged.
        c.object->setStatic();
        testing::internal::CaptureStderr();
        c.object->setPosition(4, 5, 6);
        const std::string refusal = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.object->position(), c.accepts ? glm::vec3(4, 5, 6) : glm::vec3(0, 0, 0));
        EXPECT_EQ(refusal.empty(), c.accepts) << refusal;
    }
}

namespace {

// Records, when the object frees it, whether the world still knew the body.
class WatchingMotionState : public btDefaultMotionState {
public:
    // The state has to exist before the body that uses it, so it takes the address of a pointer
    // that the test fills in later. Both targets must outlive the state, because its destructor
    // reads one and writes the other.
    WatchingMotionState(btRigidBody** body, bool* bodyWasInWorld) : body(body), bodyWasInWorld(bodyWasInWorld) {}
    ~WatchingMotionState() override { *bodyWasInWorld = worldHolds(*body); }
    btRigidBody** body;
    bool* bodyWasInWorld;
};

}  // namespace

TEST(PhysicalObject, DestructionTakesTheBodyOutOfTheWorldBeforeFreeingIt) {
    // The world is shared, so the test compares counts relative to this one instead of expecting
    // fixed numbers.
    const int before = world()->getNumCollisionObjects();
    btRigidBody* body = nullptr;
    // Starting at true makes the test fail as well if the motion state is never destroyed.
    bool bodyWasInWorld = true;
    auto* object = new PhysicalObject(MeshType::None,
                                      boxInfo(1.0f, {0, 0, 0}, new WatchingMotionState(&body, &bodyWasInWorld)));
    // This must be set before the delete, because the state's destructor looks the body up through
    // it.
    body = object->btBody();
    EXPECT_TRUE(worldHolds(body));
    EXPECT_EQ(world()->getNumCollisionObjects(), before + 1);
    delete object;
    EXPECT_FALSE(bodyWasInWorld);
    EXPECT_EQ(world()->getNumCollisionObjects(), before);
}

TEST(PhysicalObject, TheWorldHasTheSettingsOfTheScene) {
    btDiscreteDynamicsWorld* physics = world();
    EXPECT_EQ(physics->getGravity(), btVector3(0, -9.81f, 0));
    EXPECT_EQ(physics->getSolverInfo().m_numIterations, 20);
    EXPECT_EQ(physics->getSolverInfo().m_splitImpulse, 1);
    ASSERT_NE(physics->getDebugDrawer(), nullptr);
    // Mode 1 is Bullet's wireframe drawing.
    EXPECT_EQ(physics->getDebugDrawer()->getDebugMode(), 1);
    Application::instance()->initBulletEngine();
    EXPECT_EQ(Application::instance()->dynamicsWorld(), physics) << "a second call keeps the world";
}
