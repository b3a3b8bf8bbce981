// The velocity-tracking flight model and the steering impulses of steerable
// objects on a unit box body of mass 1 (no GL, no world stepping: every change
// of velocity comes from the object itself).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <btBulletDynamicsCommon.h>

#include "app/Application.h"
#include "physics/SteerableObject.h"

namespace {

// Impulses change a Bullet body's velocity at once, so the tests can read the effect of update()
// or a steering command without stepping the world.
class SteerableTest : public ::testing::Test {
protected:
    void SetUp() override { Application::instance()->initBulletEngine(); }
    // The caller owns the result, and the tests put it straight into a unique_ptr.
    static SteerableObject* makeBox() {
        return new SteerableObject(MeshType::None, PhysicalObject::unitBoxShape(), 1.0f);
    }
};

glm::vec3 toGlm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A unit box of mass 1 has inertia 1/6 about every axis.
const float unitBoxInverseInertia = 6.0f;
const float degreesToRadians = 0.017453292f;

}  // namespace

// The flight vector is the local +Y axis times the speed of 10. One update closes the share gain ·
// dt = 5 · 0.1 = 0.5 of the gap, so a body at rest reaches 5 along that axis.
TEST_F(SteerableTest, OneUpdateGoesHalfWayToTenAlongTheLocalYAxis) {
    struct Case {
        const char* name;
        void (*orient)(SteerableObject&);
        glm::vec3 velocity;
    } cases[] = {
        {"unturned", [](SteerableObject&) {}, {0, 5, 0}},
        {"rotateX(90): local +Y is world +Z", [](SteerableObject& s) { s.rotateX(90); }, {0, 0, 5}},
        {"rotateZ(90): local +Y is world -X", [](SteerableObject& s) { s.rotateZ(90); }, {-5, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case needs a new object, since both orientation and velocity would carry over.
        std::unique_ptr<SteerableObject> ship(makeBox());
        c.orient(*ship);
        expectNear(ship->flightVector(), c.velocity * 2.0f, 1e-4f, c.name);
        ship->update(0.1f);
        expectNear(toGlm(ship->btBody()->getLinearVelocity()), c.velocity, 1e-4f, c.name);
    }
}

TEST_F(SteerableTest, AWantedFlightVectorWinsOverTheOrientation) {
    std::unique_ptr<SteerableObject> ship(makeBox());
    // This orientation alone would steer toward world +Z, the opposite of the vector set next, so
    // the sign of the result shows which one is used.
    ship->rotateX(90);
    ship->setWantedFlightVector(glm::vec3(0, 0, -3));
    ship->update(0.1f);
    expectNear(toGlm(ship->btBody()->getLinearVelocity()), {0, 0, -1.5f}, 1e-5f, "half way after one update");
    // Each update halves the gap that is left. After 41 in all it is 3 / 2^41, far below the
    // tolerance.
    for (int i = 0; i < 40; ++i) ship->update(0.1f);
    expectNear(toGlm(ship->btBody()->getLinearVelocity()), {0, 0, -3}, 1e-4f, "there after many");
}

TEST_F(SteerableTest, BrakingHoldsNearStandstillForTwoUpdatesThenSpeedFive) {
    std::unique_ptr<SteerableObject> ship(makeBox());
    ship->activateBreak(99);
    const float expected[] = {0.0001f, 0.0001f, 5.0f, 5.0f};
    for (float speed : expected) {
        // The speed is read before each update, so entry i of the list is the speed after i
        // updates: 0.0001 after none and after one, 5 from the second on.
        EXPECT_FLOAT_EQ(ship->speed(), speed);
        ship->update(0.1f);
    }
}

TEST_F(SteerableTest, TheLinearFactorIsFiveTimesTheGain) {
    std::unique_ptr<SteerableObject> ship(makeBox());
    EXPECT_FLOAT_EQ(ship->linearCompensationGain(), 5.0f);
    // 0.3 · 5 = 1.5, and the starting gain of 5 corresponds to a factor of 1.
    ship->setLinearCompensationFactor(0.3f);
    EXPECT_FLOAT_EQ(ship->linearCompensationGain(), 1.5f);
}

TEST_F(SteerableTest, SteeringTurnsAboutTheObjectsOwnAxes) {
    // Turned 90 degrees about Z: local X is world +Y, local Y world -X, local Z stays.
    struct Case {
        const char* name;
        void (SteerableObject::*command)(float);
        glm::vec3 worldAxis;
    } cases[] = {
        {"pitch", &SteerableObject::pitch, {0, 1, 0}},
        {"roll", &SteerableObject::roll, {-1, 0, 0}},
        {"turn", &SteerableObject::turn, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SteerableObject> ship(makeBox());
        ship->rotateZ(90);
        (ship.get()->*c.command)(0);
        // The tolerance is zero: a command of 0 must leave the spin exactly as it was.
        expectNear(toGlm(ship->btBody()->getAngularVelocity()), {0, 0, 0}, 0.0f, std::string(c.name) + "(0)");
        (ship.get()->*c.command)(10);
        // The angle in radians acts as an angular impulse: 10 · 0.01745 · 6 gives about 1.047
        // rad/s about the world axis. No update runs between the commands, so no damping disturbs
        // the cancelling that follows.
        expectNear(toGlm(ship->btBody()->getAngularVelocity()),
                   c.worldAxis * (10.0f * degreesToRadians * unitBoxInverseInertia), 1e-5f, c.name);
        (ship.get()->*c.command)(-10);
        expectNear(toGlm(ship->btBody()->getAngularVelocity()), {0, 0, 0}, 1e-6f,
                   std::string(c.name) + "(10) and (-10) cancel");
    }
}

TEST_F(SteerableTest, SpinIsDampedAtTheAngularGain) {
    std::unique_ptr<SteerableObject> ship(makeBox());
    // The object steers toward no spin at all. The angular gain is 1 here, against 5 for the
    // linear one, and the update takes 1.2 of the 2 rad/s away.
    ship->btBody()->setAngularVelocity(btVector3(0, 0, 2));
    ship->update(0.1f);
    // dω = I⁻¹ (−ω dt m k) = 6 · (−2 · 0.1) = −1.2
    EXPECT_NEAR(ship->btBody()->getAngularVelocity().z(), 0.8f, 1e-5f);
}
