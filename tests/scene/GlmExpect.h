/*
 * Each helper runs a non-fatal EXPECT_NEAR per component, so one call reports all the components
 * that differ and the test continues.
 */
#pragma once
// Component-wise comparisons of glm values with a tolerance.
#include <glm/glm.hpp>
#include <gtest/gtest.h>

inline void expectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

inline void expectVecNear(const glm::vec4& actual, const glm::vec4& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// glm indexes columns first, hence [c][r]. A tolerance of 0 demands equal values, and a NaN fails
// at any tolerance.
inline void expectMatNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << ", row " << r;
}
