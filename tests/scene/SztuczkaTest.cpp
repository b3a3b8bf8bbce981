// The kicked boxes: their random generator against a reference computed here
// from its definition, the start delay, the kick rule and the impulses. The
// world is never stepped, so every change of velocity is a kick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "app/Application.h"
#include "scene/Sztuczka.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {

// Park-Miller minimal standard, two outputs per draw, in 64-bit integers.
class ReferenceGenerator {
public:
    // The state must lie between 1 and 2147483646: from 0, each further output would be 0 again.
    explicit ReferenceGenerator(std::uint64_t state) : state(state) {}
    // The product stays below 2^46, so 64 bits hold it without overflow; state 1 gives 16807, then
    // 282475249.
    std::uint64_t next() { return state = state * 16807u % 2147483647u; }
    // Treats two outputs as digits in base 2147483646, the first low and the second high. From
    // state 1 they are 16807 and 282475249, which gives about 0.1315; the second output decides
    // nearly the whole value.
    float draw() {
        const std::uint64_t x1 = next(), x2 = next();
        const std::uint64_t steps = 2147483646u;
        // (x1 - 1) + (x2 - 1) * steps fits 62 bits; divide once in long double.
        const std::uint64_t numerator = (x1 - 1) + (x2 - 1) * steps;
        return float((long double)numerator / ((long double)steps * (long double)steps));
    }
    std::uint64_t state;
};

class SztuczkaTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The temporary directory is entered before the engine and the boxes are made, so relative
        // paths used from here on resolve inside it.
        workDir.reset(new TempWorkDir());
        Application::instance()->initBulletEngine();
    }
    static std::unique_ptr<Sztuczka> box(int seed, glm::vec3 position = {0, 50, 0}) {
        return std::unique_ptr<Sztuczka>(new Sztuczka(seed, position, "MatSztuczka01"));
    }
    std::unique_ptr<TempWorkDir> workDir;
};

glm::vec3 velocityOf(const Sztuczka& box) {
    const btVector3 v = box.btBody()->getLinearVelocity();
    return glm::vec3(v.x(), v.y(), v.z());
}

}  // namespace

// Each case takes a fresh box that is never updated, so its first genRand() must match the first
// draw from the start state. A draw used up in the constructor would shift the whole sequence and
// fail at once.
TEST_F(SztuczkaTest, DrawsFollowTheParkMillerGenerator) {
    struct Case {
        int seed;
        std::uint64_t startState;
    } cases[] = {
        {91854, 91854},
        {2147483647, 1},  // a multiple of the modulus keeps the start state
        {0, 1},
        {1, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Sztuczka> subject = box(c.seed);
        ReferenceGenerator reference(c.startState);
        for (int i = 0; i < 1000; ++i) {
            const float expected = reference.draw();
            const float actual = subject->genRand();
            ASSERT_FLOAT_EQ(actual, expected) << "seed " << c.seed << " draw " << i;
            ASSERT_GE(actual, 0.0f);
            ASSERT_LT(actual, 1.0f);
        }
    }
}

TEST_F(SztuczkaTest, TheReferenceGeneratorIsTheMinimalStandard) {
    // The published check of the minimal standard: from state 1, output 10000 is 1043618065.
    ReferenceGenerator reference(1);
    // Drops outputs 1 to 9999, so the call after the loop is the 10000th.
    for (int i = 0; i < 9999; ++i) reference.next();
    EXPECT_EQ(reference.next(), 1043618065u);
}

TEST_F(SztuczkaTest, NoKickInTheFirstSeventeenSecondsAtAnyStep) {
    for (float dt : {0.001f, 1.0f / 60.0f, 0.1f, 1.0f, 4.0f}) {
        std::unique_ptr<Sztuczka> subject = box(91854);
        // Summed in double precision, so the test's own clock does not drift over the thousands of
        // 1 ms steps.
        double time = 0.0;
        bool kicked = false;
        // The delay counts down in single precision: over thousands of tiny
        // steps it may run out a few milliseconds early.
        while (time + dt < 17.0 - 0.01) {
            // With dt = 4 this runs four times, up to 16 s; a fifth step would reach 20 s and pass
            // the delay.
            subject->update(dt);
            time += dt;
            ASSERT_EQ(velocityOf(*subject), glm::vec3(0.0f)) << "dt " << dt << " at " << time << " s";
        }
        // Allows 40 more seconds, ten updates at dt = 4, and stops at the first kick. Without this
        // half, a box that never kicks would pass.
        for (int i = 0; i < int(40.0f / dt) && !kicked; ++i) {
            subject->update(dt);
            kicked = velocityOf(*subject) != glm::vec3(0.0f);
        }
        EXPECT_TRUE(kicked) << "dt " << dt << ": kicks start after the delay";
    }
}

TEST_F(SztuczkaTest, ANegativeSeedNeverKicksNorMoves) {
    std::unique_ptr<Sztuczka> subject = box(-1, {5.5f, 0.6f, -9.2f});
    EXPECT_TRUE(subject->isStaticObject());
    EXPECT_EQ(subject->mass(), 0.0f);
    for (int frame = 0; frame < 600; ++frame) {
        subject->update(0.1f);
        // Here the world is stepped as well, so a body able to move gets the chance to. The 600
        // frames cover 60 seconds, far past the 17 second delay.
        Application::instance()->stepSimulation(0.1f);
    }
    EXPECT_EQ(velocityOf(*subject), glm::vec3(0.0f));
    EXPECT_EQ(subject->position(), glm::vec3(5.5f, 0.6f, -9.2f));
}

TEST_F(SztuczkaTest, BoxesWithTheSameSeedKickAlike) {
    std::unique_ptr<Sztuczka> a = box(14968, {0, 50, 0}), b = box(14968, {20, 50, 0}),
                              other = box(87621, {40, 50, 0});
    const float steps[] = {0.5f, 0.016f, 0.3f, 1.1f};
    int kicks = 0;
    bool otherDiffered = false;
    for (int frame = 0; frame < 400; ++frame) {
        const float dt = steps[frame % 4];
        const glm::vec3 before = velocityOf(*a);
        a->update(dt);
        b->update(dt);
        other->update(dt);
        ASSERT_EQ(velocityOf(*a), velocityOf(*b)) << "frame " << frame;
        ASSERT_EQ(a->btBody()->getAngularVelocity(), b->btBody()->getAngularVelocity()) << "frame " << frame;
        if (velocityOf(*a) != before) ++kicks;
        otherDiffered |= velocityOf(*other) != velocityOf(*a);
    }
    EXPECT_GT(kicks, 5);
    EXPECT_TRUE(otherDiffered);
}

TEST_F(SztuczkaTest, AKickPushesUpwardsBetweenZeroAndFiveAndSidewaysBothWays) {
    std::unique_ptr<Sztuczka> subject = box(26987);
    int kicks = 0;
    bool left = false, right = false;
    for (int frame = 0; frame < 2000; ++frame) {
        const glm::vec3 before = velocityOf(*subject);
        subject->update(0.1f);
        const glm::vec3 change = velocityOf(*subject) - before;
        // Frames without a kick leave the velocity exactly as it was and must not count.
        if (change == glm::vec3(0.0f)) continue;
        ++kicks;
        // The upward part is a draw times 5, hence 0 to 5; the sideways parts are a draw less 0.5,
        // times 5, hence -2.5 to 2.5.
        EXPECT_GE(change.y, 0.0f);
        EXPECT_LE(change.y, 5.0f);
        for (float sideways : {change.x, change.z}) {
            EXPECT_GE(sideways, -2.5f);
            EXPECT_LE(sideways, 2.5f);
        }
        left |= change.x < 0.0f;
        right |= change.x > 0.0f;
    }
    EXPECT_GT(kicks, 20);
    EXPECT_TRUE(left && right);
}

TEST_F(SztuczkaTest, TheFirstKickTakesItsImpulsesInDrawOrder) {
    // dt = 1: the delay runs out at the 18th update; a kick needs kickTimer > 7u.
    // The kick draws three numbers for the push, then three for the spin.
    std::unique_ptr<Sztuczka> subject = box(91854);
    ReferenceGenerator reference(91854);
    float kickTimer = 0.0f, startDelay = 17.0f;
    glm::vec3 expected(0.0f), torque(0.0f);
    for (int frame = 0; frame < 200 && expected == glm::vec3(0.0f); ++frame) {
        const float u = reference.draw();
        kickTimer += 1.0f;
        startDelay -= 1.0f;
        if (kickTimer > u * 0.7f * 10.0f && startDelay < 0.0f) {
            const float a1 = reference.draw(), a2 = reference.draw(), a3 = reference.draw();
            expected = glm::vec3((a3 - 0.5f) * 5.0f, a2 * 5.0f, (a1 - 0.5f) * 5.0f);
            const float b1 = reference.draw(), b2 = reference.draw(), b3 = reference.draw();
            torque = glm::vec3((b3 - 0.5f) * 2.0f, (b2 - 0.5f) * 2.0f, (b1 - 0.5f) * 2.0f);
        }
        subject->update(1.0f);
    }
    ASSERT_NE(expected, glm::vec3(0.0f));
    const glm::vec3 actual = velocityOf(*subject);
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);

    // A unit box of mass 1 has the inertia m (a² + b²) / 12 = 1/6 about every axis, so the
    // torque impulse turns it at six times its components, each about its own axis.
    const btMatrix3x3& inverseInertia = subject->btBody()->getInvInertiaTensorWorld();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            ASSERT_NEAR(inverseInertia[row][column], row == column ? 6.0f : 0.0f, 1e-4f);
    ASSERT_GT(
        std::min({std::abs(torque.x - torque.y), std::abs(torque.y - torque.z), std::abs(torque.x - torque.z)}),
        0.05f)
        << "three distinct components, so a change of order shows";
    const btVector3 spin = subject->btBody()->getAngularVelocity();
    EXPECT_NEAR(spin.x(), 6.0f * torque.x, 1e-5f);
    EXPECT_NEAR(spin.y(), 6.0f * torque.y, 1e-5f);
    EXPECT_NEAR(spin.z(), 6.0f * torque.z, 1e-5f);
}
