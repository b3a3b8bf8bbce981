// Accuracy of the fast approximations against the C library, and the exact
// helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/Runtime.h"

using namespace device;

// Keeps the worst error over a sweep per function, with the double-precision library as reference.
// Powers are judged by relative error and the others by absolute error, since logarithm, sine and
// cosine pass through zero.
TEST(FastMath, ApproximationsStayWithinTheirBounds) {
    double worstExp = 0, worstLog = 0, worstPow = 0, worstSinCos = 0;
    for (float x = -30.0f; x < 30.0f; x += 0.0137f) {
        worstExp = std::fmax(worstExp, std::fabs(fastExp2(x) / std::exp2(double(x)) - 1));
    }
    // Multiplying the step spreads about 2000 samples evenly over twelve decades; an additive step
    // would hardly touch the small values.
    for (float x = 1e-6f; x < 1e6f; x *= 1.0137f) {
        worstLog = std::fmax(worstLog, std::fabs(fastLog2(x) - std::log2(double(x))));
        for (float y : {2.2f, 1.0f / 2.2f, 0.5f}) {
            worstPow = std::fmax(worstPow, std::fabs(fastPow(x, y) / std::pow(double(x), double(y)) - 1));
        }
    }
    // The range covers a little over three periods on either side of zero, so the reduction of
    // negative and of larger angles is exercised too.
    for (float x = -20.0f; x < 20.0f; x += 0.00731f) {
        float s, c;
        fastSinCos(x, &s, &c);
        worstSinCos = std::fmax(worstSinCos, std::fabs(s - std::sin(double(x))));
        worstSinCos = std::fmax(worstSinCos, std::fabs(c - std::cos(double(x))));
    }
    EXPECT_LT(worstExp, 1e-6);
    EXPECT_LT(worstLog, 2e-6);
    EXPECT_LT(worstPow, 5e-6);
    EXPECT_LT(worstSinCos, 1.5e-6);
}

TEST(FastMath, EdgesOfTheApproximations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2^-200 lies below the smallest subnormal float, 2^-149, so zero is the correctly rounded
    // result.
    EXPECT_EQ(fastExp2(-200.0f), 0.0f);
    // NaN becomes 0 here, while fastLog2 below passes it on; callers cannot expect one rule for
    // both.
    EXPECT_EQ(fastExp2(nan), 0.0f);
    EXPECT_EQ(fastExp2(200.0f), INFINITY);
    EXPECT_EQ(fastExp2(0.0f), 1.0f);
    EXPECT_EQ(fastLog2(0.0f), -INFINITY);
    EXPECT_EQ(fastLog2(-1.0f), -INFINITY);
    EXPECT_TRUE(std::isnan(fastLog2(nan)));
    EXPECT_EQ(fastLog2(8.0f), 3.0f);
    // This agrees with the edges above: 2.2 times minus infinity stays minus infinity, and two to
    // that power is 0.
    EXPECT_EQ(fastPow(0.0f, 2.2f), 0.0f);
}

TEST(FastMath, SaturateTurnsNaNIntoZero) {
    EXPECT_EQ(saturate(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(saturate(-2.0f), 0.0f);
    EXPECT_EQ(saturate(0.25f), 0.25f);
    EXPECT_EQ(saturate(7.0f), 1.0f);
    // 1.0 has a biased exponent of 127 and an empty mantissa: 127 << 23 = 0x3F800000. The helpers
    // reinterpret bits and do not convert values.
    EXPECT_EQ(floatAsUint(1.0f), 0x3F800000u);
    EXPECT_EQ(uintAsFloat(0x40490FDBu), 3.14159274f);
    EXPECT_EQ(intAsFloat(floatAsInt(-2.5f)), -2.5f);
}
