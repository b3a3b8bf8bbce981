// ObjectAnimator: position splines and the rotation key search with its
// cursor and spherical interpolation.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "GlmExpect.h"
#include "scene/ObjectAnimator.h"

namespace {

// Unit quaternion of a turn by `degrees` about a unit axis.
glm::quat turn(float degrees, const glm::vec3& axis) {
    // A unit quaternion stores the cosine and sine of half the turn: 90 degrees gives half = 45
    // degrees, so w and the axis part are both about 0.7071.
    const float half = glm::radians(degrees) / 2.0f;
    glm::quat q;
    q.w = std::cos(half);
    q.x = axis.x * std::sin(half);
    q.y = axis.y * std::sin(half);
    q.z = axis.z * std::sin(half);
    return q;
}

glm::mat4 rotationAboutY(float degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
}

const glm::vec3 yAxis(0.0f, 1.0f, 0.0f);

// Keys at t = 0, 1, 2, 3 turning 0, 30, 60, 90 degrees about Y and moving
// along x by 1 per second.
void addRegularKeys(ObjectAnimator& animator) {
    // The overload picks the track: a vec3 adds a position key, a quaternion adds a rotation key.
    for (int i = 0; i < 4; ++i) {
        animator.addKeyFrame(float(i), glm::vec3(float(i), 5.0f, 0.0f));
        animator.addKeyFrame(float(i), turn(30.0f * i, yAxis));
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(animator.build());
}

// Expected matrix with the rotation in the first three columns and the position in the fourth. The
// height 5 matches the position keys used throughout.
glm::mat4 pose(float x, float degreesAboutY) {
    glm::mat4 m = rotationAboutY(degreesAboutY);
    m[3] = glm::vec4(x, 5.0f, 0.0f, 1.0f);
    return m;
}

}  // namespace

TEST(ObjectAnimator, InterpolatesBetweenKeysAndHoldsAfterTheLast) {
    ObjectAnimator animator;
    addRegularKeys(animator);
    expectMatNear(animator.transformationForTime(0.0f), pose(0.0f, 0.0f));
    // Halfway between the keys at 1 and 2: x is 1.5 and the turn is (30 + 60) / 2 = 45 degrees.
    expectMatNear(animator.transformationForTime(1.5f), pose(1.5f, 45.0f));
    expectMatNear(animator.transformationForTime(3.0f), pose(3.0f, 90.0f));
    expectMatNear(animator.transformationForTime(50.0f), pose(3.0f, 90.0f));
}

TEST(ObjectAnimator, PositionHoldsBeforeTheFirstKey) {
    ObjectAnimator animator;
    addRegularKeys(animator);
    expectVecNear(glm::vec3(animator.transformationForTime(-2.0f)[3]), glm::vec3(0.0f, 5.0f, 0.0f));
}

TEST(ObjectAnimator, CursorAdvancesWithTimeAndRestartsWhenTimeJumpsBack) {
    ObjectAnimator animator;
    addRegularKeys(animator);
    // The times rise, so the cursor moves on one key per step. Past the end it rests on the last
    // key, index 3.
    const float times[] = {0.5f, 1.5f, 2.5f, 10.0f};
    const int cursors[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        animator.transformationForTime(times[i]);
        EXPECT_EQ(animator.rotationCursor, cursors[i]) << "t = " << times[i];
    }
    ObjectAnimator fresh;
    addRegularKeys(fresh);
    // After the jump from 10 back to 0.75 the result must equal, with zero tolerance, that of an
    // animator with no history, so the cursor may speed up the search but not change its answer.
    expectMatNear(animator.transformationForTime(0.75f), fresh.transformationForTime(0.75f), 0.0f);
    EXPECT_EQ(animator.rotationCursor, 0);
}

TEST(ObjectAnimator, SlerpTakesTheShorterArc) {
    // The negated quaternion is the same 90-degree turn; halfway is 45 degrees.
    ObjectAnimator animator;
    for (int i = 0; i < 3; ++i) animator.addKeyFrame(float(i), glm::vec3(0.0f, 5.0f, 0.0f));
    animator.addKeyFrame(0.0f, turn(0.0f, yAxis));
    // The dot product with the first key is negative here, about -0.7071. Without flipping one
    // sign, the blend would go the long way round and be at -135 degrees halfway instead of 45.
    animator.addKeyFrame(1.0f, -turn(90.0f, yAxis));
    animator.addKeyFrame(2.0f, -turn(90.0f, yAxis));
    ASSERT_TRUE(animator.build());
    expectMatNear(animator.transformationForTime(0.5f), pose(0.0f, 45.0f));
}

// Spherical interpolation divides by the sine of the angle between the keys. With a dot product of
// 1 that sine is 0 and the division would give NaN, so such keys need another blend.
TEST(ObjectAnimator, NearlyEqualKeysBlendWithoutAVanishingSine) {
    struct Case {
        const char* name;
        glm::quat a;
        glm::quat b;
        float expectedDegrees;
    };
    const Case cases[] = {
        // Both dot products come out as exactly 1 in single precision.
        {"identical keys", turn(0.0f, yAxis), turn(0.0f, yAxis), 0.0f},
        {"0.01 degrees apart", turn(0.0f, yAxis), turn(0.01f, yAxis), 0.005f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectAnimator animator;
        for (int i = 0; i < 3; ++i) {
            animator.addKeyFrame(float(i), glm::vec3(0.0f, 5.0f, 0.0f));
            animator.addKeyFrame(float(i), i == 0 ? c.a : c.b);
        }
        ASSERT_TRUE(animator.build());
        const glm::mat4 m = animator.transformationForTime(0.5f);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) ASSERT_TRUE(std::isfinite(m[col][row]));
        // The tolerance is tight enough to see the blend: 0.005 degrees is about 8.7e-5 radians,
        // so simply holding the first key would fail.
        expectMatNear(m, pose(0.0f, c.expectedDegrees), 1e-5f);
    }
}
