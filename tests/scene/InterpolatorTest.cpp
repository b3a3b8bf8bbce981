// Interpolator: GSL splines through the keys, held outside them, and keys
// GSL rejects reported without ending the process.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scene/Interpolator.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Text that interpolate() writes to stderr when no spline is built. The tests compare it whole or
// as a substring, newline included, so any rewording in the class has to be repeated here.
const std::string notBuilt = "Interpolator::interpolate(): not yet builded!\n";

}  // namespace

TEST(Interpolator, CubicSplinePassesThroughItsKeysAndHoldsOutsideThem) {
    Interpolator spline(Interpolator::CubicSpline);
    spline.add(0.0, 1.0);
    spline.add(1.0, 3.0);
    spline.add(2.0, 2.0);
    spline.add(4.0, -1.0);
    ASSERT_TRUE(spline.build());
    EXPECT_FLOAT_EQ(spline.interpolate(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(spline.interpolate(2.0f), 2.0f);
    // Outside the key range the nearest end key's value is held instead of the curve being
    // continued: -5 gives the first key's 1, and 100 gives the last key's -1.
    EXPECT_FLOAT_EQ(spline.interpolate(-5.0f), 1.0f);
    EXPECT_FLOAT_EQ(spline.interpolate(100.0f), -1.0f);
    // Natural cubic spline: curved between keys, not a straight line.
    EXPECT_GT(spline.interpolate(0.5f), 2.0f);
}

TEST(Interpolator, MethodsFollowTheirSplineKinds) {
    // Through (0,0), (1,1), (2,4), (3,9), (4,16): the polynomial is x² exactly,
    // the linear kind joins the keys by straight lines.
    struct Case {
        Interpolator::InterpolationMethod method;
        float atOneAndAHalf;
    };
    // The sample time 1.5 tells the kinds apart: a straight line between (1,1) and (2,4) gives (1
    // + 4) / 2 = 2.5, while the parabola gives 1.5 * 1.5 = 2.25.
    const Case cases[] = {
        {Interpolator::Linear, 2.5f},
        {Interpolator::Polynomial, 2.25f},
        {static_cast<Interpolator::InterpolationMethod>(9), 2.5f},  // unknown kinds are linear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.method));
        Interpolator interpolator(c.method);
        for (int x = 0; x <= 4; ++x) interpolator.add(x, x * x);
        ASSERT_TRUE(interpolator.build());
        EXPECT_NEAR(interpolator.interpolate(1.5f), c.atOneAndAHalf, 1e-5f);
    }
    Interpolator akima(Interpolator::Akima);
    for (int x = 0; x <= 4; ++x) akima.add(x, 2.0 * x);
    ASSERT_TRUE(akima.build());
    EXPECT_NEAR(akima.interpolate(2.5f), 5.0f, 1e-5f);
}

TEST(Interpolator, KeysAddedAfterBuildingAreIgnored) {
    Interpolator linear(Interpolator::Linear);
    linear.add(0.0, 0.0);
    linear.add(1.0, 10.0);
    ASSERT_TRUE(linear.build());
    // The late key is dropped, not queued: the count stays 2, and time 2 lies past the last key,
    // so it holds 10 instead of reaching 20.
    linear.add(2.0, 20.0);
    EXPECT_EQ(linear.keyCount(), 2u);
    EXPECT_FLOAT_EQ(linear.interpolate(2.0f), 10.0f);
    ASSERT_TRUE(linear.build());  // rebuilding replaces the spline
    EXPECT_FLOAT_EQ(linear.interpolate(0.5f), 5.0f);
}

TEST(Interpolator, UnbuiltReturnsZeroAfterItsMessage) {
    Interpolator empty(Interpolator::CubicSpline);
    Interpolator withKeys(Interpolator::CubicSpline);
    // All values are 7, so a result of 0 can't come from the keys. At -1 it also shows that the
    // check for a built spline wins over holding the first key's value.
    for (int x = 0; x < 4; ++x) withKeys.add(x, 7.0);
    CaptureStderr();
    EXPECT_EQ(empty.interpolate(0.0f), 0.0f);
    EXPECT_EQ(withKeys.interpolate(-1.0f), 0.0f);
    EXPECT_EQ(withKeys.interpolate(1.5f), 0.0f);
    EXPECT_EQ(GetCapturedStderr(), notBuilt + notBuilt + notBuilt);
}

// GSL's default error handler aborts the process, so these cases can only pass while a handler
// that reports and returns is installed.
TEST(Interpolator, RejectedKeysLeaveItUnbuiltWithGslsReason) {
    struct Case {
        const char* name;
        Interpolator::InterpolationMethod method;
        std::vector<double> times;
        const char* reason;
    };
    const Case cases[] = {
        {"no keys", Interpolator::Linear, {}, "insufficient number of points"},
        {"two keys for a cubic spline", Interpolator::CubicSpline, {0, 1}, "insufficient number of points"},
        {"repeated time", Interpolator::CubicSpline, {0, 1, 1, 2}, "strictly increasing"},
        {"decreasing times", Interpolator::Linear, {0, 2, 1}, "strictly increasing"},
        {"four keys for Akima", Interpolator::Akima, {0, 1, 2, 3}, "insufficient number of points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Interpolator interpolator(c.method);
        for (double t : c.times) interpolator.add(t, t);
        // Capturing spans both build() and interpolate(), because the GSL reason comes from the
        // first and the not-built message from the second. The value is stored so that nothing is
        // asserted until the capture has ended.
        CaptureStderr();
        EXPECT_FALSE(interpolator.build());
        const float value = interpolator.interpolate(0.5f);
        const std::string errors = GetCapturedStderr();
        EXPECT_FALSE(interpolator.isBuilt());
        EXPECT_EQ(value, 0.0f);
        EXPECT_THAT(errors, HasSubstr("GSL error"));
        EXPECT_THAT(errors, HasSubstr(c.reason));
        EXPECT_THAT(errors, HasSubstr(notBuilt));
    }
}
