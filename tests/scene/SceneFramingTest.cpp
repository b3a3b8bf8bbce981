// Where a user's scene puts the camera and the lights, from its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/SceneFraming.h"

namespace {

struct Bounds {
    const char* what;
    glm::vec3 low, high;
};

const Bounds scenes[] = {
    {"a hall", {-15, 0, -12}, {15, 10, 12}},
    {"a tower", {-2, 0, -2}, {2, 30, 2}},
    {"a flat floor", {-15, 0, -15}, {15, 0, 15}},
};

bool inside(const glm::vec3& p, const glm::vec3& low, const glm::vec3& high) {
    return glm::all(glm::greaterThanEqual(p, low)) && glm::all(glm::lessThanEqual(p, high));
}

}  // namespace

TEST(SceneFraming, BothLightsHangAboveTheCentreLookingStraightDown) {
    for (const Bounds& s : scenes)
        for (int light = 0; light < 2; ++light) {
            const glm::mat4 pose = SceneFraming::lightPose(SceneFraming::lightPosition(s.low, s.high, light));
            const glm::vec3 position(pose[3]);
            const glm::vec3 looking = -glm::vec3(pose[2]);  // a light looks down its own -Z
            EXPECT_NEAR(looking.y, -1.0f, 1e-6f) << s.what;
            const glm::vec3 size = s.high - s.low;
            const bool flat = size.y < SceneFraming::flatness * std::max(size.x, size.z);
            // Inside the bounds, unless the scene is too flat to hang a light in.
            if (!flat) {
                EXPECT_TRUE(inside(position, s.low, s.high)) << s.what << ", light " << light;
            }
            EXPECT_GT(position.y, s.low.y) << s.what;
            // Over the footprint, the first over its centre.
            EXPECT_TRUE(inside(glm::vec3(position.x, s.low.y, position.z), s.low, s.high)) << s.what;
            if (light == 0) {
                EXPECT_FLOAT_EQ(position.x, 0.5f * (s.low.x + s.high.x)) << s.what;
            }
        }
}

TEST(SceneFraming, TheCoveringHeightStaysAboveTheTopAndInsideTheShadowCamerasReach) {
    for (const Bounds& s : scenes) {
        const float height = SceneFraming::heightCoveringFootprint(s.low, s.high);
        EXPECT_GT(height, s.high.y) << s.what;
        EXPECT_LT(height - s.low.y, SceneFraming::shadowFar) << s.what;
    }
    // A footprint too wide for the cone: the floor stays within the far plane, at nine tenths of it.
    EXPECT_FLOAT_EQ(SceneFraming::heightCoveringFootprint({-200, 0, -200}, {200, 5, 200}), 45.0f);
}

TEST(SceneFraming, TheCornerCameraSeesTheWholeBoundingSphereFromAboveIt) {
    for (const Bounds& s : scenes) {
        const glm::mat4 pose = SceneFraming::cornerCameraPose(s.low, s.high, 1280.0f / 768.0f);
        const glm::vec3 eye(pose[3]), forward = -glm::vec3(pose[2]);
        const glm::vec3 centre = 0.5f * (s.low + s.high);
        const float radius = 0.5f * glm::length(s.high - s.low);
        EXPECT_GT(eye.y, centre.y + 0.25f * radius) << s.what << ": raised";
        EXPECT_NEAR(glm::dot(forward, glm::normalize(centre - eye)), 1.0f, 1e-5f)
            << s.what << ": looks at the centre";
        // The sphere's angular radius fits within half the 70-degree vertical angle.
        const float halfAngle = std::asin(radius / glm::length(centre - eye));
        EXPECT_LE(halfAngle, 0.5f * 70.0f * 0.017453292f + 1e-5f) << s.what;
    }
}

TEST(SceneFraming, TheFlightSpeedFollowsTheScenesSize) {
    EXPECT_FLOAT_EQ(SceneFraming::flightSpeed(SceneFraming::demoHallExtent, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(SceneFraming::flightSpeed(10.0f * SceneFraming::demoHallExtent, 2.0f), 20.0f);
    EXPECT_FLOAT_EQ(SceneFraming::flightSpeed(0.0f, 2.0f), 2.0f);
}
