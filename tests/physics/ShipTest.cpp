// The ship with its model in a real GL context: its start settings, and an
// update that only turns it about its own Y axis.
#include <gtest/gtest.h>

#include <memory>

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "physics/Ship.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {

class ShipTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        workDir.reset(new TempWorkDir());
        Application::instance()->initBulletEngine();
    }
    std::unique_ptr<TempWorkDir> workDir;
};

}  // namespace

TEST_F(ShipTest, StartsNamedWithMassTenAtRestAndGainOnePointFive) {
    Ship ship("Kestrel");
    EXPECT_EQ(ship.name(), "Kestrel");
    EXPECT_FLOAT_EQ(ship.mass(), 10.0f);
    EXPECT_EQ(ship.speed(), 0.0f);
    EXPECT_FLOAT_EQ(ship.linearCompensationGain(), 1.5f);
    EXPECT_NE(ship.mesh(), nullptr);
}

TEST_F(ShipTest, AnUpdateTurnsEighteenDegreesPerTenthOfASecondWithNoImpulses) {
    Ship ship("Kestrel");
    ship.setPosition(1, 2, 3);
    ship.rotateX(30);
    const glm::mat4 before = ship.modelMatrix();
    ship.update(0.1f);
    const glm::mat4 expected = glm::rotate(before, 18.0f * 0.017453292f, glm::vec3(0, 1, 0));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(ship.modelMatrix()[c][r], expected[c][r], 1e-5f);
    EXPECT_EQ(ship.btBody()->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(ship.btBody()->getAngularVelocity(), btVector3(0, 0, 0));
    // The turn reaches the body too.
    const btMatrix3x3 basis = ship.btBody()->getCenterOfMassTransform().getBasis();
    EXPECT_NEAR(basis[0][2], expected[2][0], 1e-5f);
}
