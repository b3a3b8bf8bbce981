// The free helpers: random numbers, the glm stream printers, fileExists and
// the quaternion and assimp conversions.
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <gtest/gtest.h>

#include "GlmExpect.h"
#include "support/TempWorkDir.h"
#include "scene/GlmHelper.h"
#include "scene/RandomNumber.h"
#include "scene/Util.h"

TEST(RandomNumber, StaysInItsRangeAndCollapsesOnEqualBounds) {
    std::srand(12345);
    for (int i = 0; i < 20000; ++i) {
        float r = randomNumber(-2.0f, 3.0f);
        ASSERT_GE(r, -2.0f);
        ASSERT_LE(r, 3.0f);
    }
    EXPECT_EQ(randomNumber(4.25f, 4.25f), 4.25f);
}

TEST(RandomNumber, TheLargestDrawsStayBelowTheUpperBound) {
    // Draws of 2^31 - 64 and above are within 2^-25 of 1: scaled in single
    // precision they round onto the bound. Find the first such draw of a fixed
    // seed, then replay the sequence up to it.
    const int seed = 9;  // its first such draw comes after about a million
    std::srand(seed);
    long index = 0;
    while (std::rand() < 2147483647 - 63) ++index;
    struct Case {
        float a, b;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-1.0f, 1.0f}, {0.5f, 1.0f}, {1000.0f, 1001.0f}, {-5.0f, -4.0f}};
    for (const Case& c : cases) {
        std::srand(seed);
        for (long i = 0; i < index; ++i) std::rand();
        const float r = randomNumber(c.a, c.b);
        EXPECT_LT(r, c.b) << "[" << c.a << ", " << c.b << ")";
        EXPECT_GE(r, c.a) << "[" << c.a << ", " << c.b << ")";
    }
}

TEST(RandomNumber, ScalesTheCLibraryGenerator) {
    // Both draws come from rand(): equal seeds give equal numbers, and the
    // unit range maps rand() / 2^31.
    std::srand(99);
    const int raw = std::rand();
    std::srand(99);
    EXPECT_FLOAT_EQ(randomNumber(10.0f, 12.0f), 10.0f + 2.0f * float(double(raw) / 2147483648.0));
}

TEST(GlmPrinters, VectorsPrintAsConstructorCallsWithoutSuffixOnTheLastComponent) {
    std::ostringstream text;
    text << glm::vec3(1.5f, -2.0f, 0.25f) << glm::vec4(1.0f, 2.0f, 3.0f, 4.5f);
    EXPECT_EQ(text.str(), "glm::vec3(1.5f, -2f, 0.25)\nglm::vec4(1f, 2f, 3f, 4.5)\n");
}

TEST(GlmPrinters, MatrixPrintsRowByRowAndLeavesTheStreamsFormatAsItWas) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(1.5f, -2.0f, 0.25f, 1.0f);
    m[0][1] = -0.5f;  // column 0, row 1
    const std::string matrix =
        "glm::mat4(+1.00000000f, +0.00000000f, +0.00000000f, +1.50000000,\n"
        "          -0.50000000f, +1.00000000f, +0.00000000f, -2.00000000,\n"
        "          +0.00000000f, +0.00000000f, +1.00000000f, +0.25000000,\n"
        "          +0.00000000f, +0.00000000f, +0.00000000f, +1.00000000)\n";
    struct Case {
        const char* format;
        void (*set)(std::ostream&);
        const char* after;  // 2.5f and 1.42446f, 1024 after the matrix
    } cases[] = {
        {"the default format", [](std::ostream&) {}, "2.5 1.42446 1024"},
        {"scientific with 3 digits", [](std::ostream& s) { s << std::scientific << std::setprecision(3); },
         "2.500e+00 1.424e+00 1024"},
        {"hexadecimal upper case", [](std::ostream& s) { s << std::hex << std::uppercase; }, "2.5 1.42446 400"},
        {"shown point and sign", [](std::ostream& s) { s << std::showpoint << std::showpos; },
         "+2.50000 +1.42446 +1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::ostringstream text;
        c.set(text);
        const std::ios::fmtflags flags = text.flags();
        const std::streamsize precision = text.precision();
        text << m;
        EXPECT_EQ(text.flags(), flags);
        EXPECT_EQ(text.precision(), precision);
        text << 2.5f << " " << 1.42446f << " " << 1024;
        EXPECT_EQ(text.str(), matrix + c.after);
    }
    // A width set before the matrix does not pad its opening text.
    std::ostringstream padded;
    padded << std::setw(20) << m;
    EXPECT_EQ(padded.str(), matrix);
}

TEST(FileExists, TellsReadableFilesFromMissingOnes) {
    TempWorkDir dir;
    std::ofstream("present.tmp") << "x";
    EXPECT_TRUE(fileExists("present.tmp"));
    EXPECT_FALSE(fileExists("absent.tmp"));
}

TEST(QuatToMat, BuildsTheRotationOfAQuaternionOfAnyLength) {
    // Twice the unit quaternion of +90 degrees about Z: x -> y, y -> -x.
    const float s = std::sqrt(0.5f);
    glm::quat q;
    q.x = 0.0f;
    q.y = 0.0f;
    q.z = 2.0f * s;
    q.w = 2.0f * s;
    glm::mat4 expected(0.0f);
    expected[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    expected[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
    expected[2] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    expected[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    expectMatNear(quatToMat4(q), expected);
    expectMatNear(glm::mat4(quatToMat3(q)), expected);
}

TEST(AssimpConversions, KeepComponentsAndTheMathematicalMatrix) {
    expectVecNear(toGlmVec(aiVector3D(1.0f, 2.0f, 3.0f)), glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::quat q = toGlmQuat(aiQuaternion(0.5f, 0.1f, 0.2f, 0.3f));  // assimp takes w first
    EXPECT_EQ(q.w, 0.5f);
    EXPECT_EQ(q.x, 0.1f);
    EXPECT_EQ(q.y, 0.2f);
    EXPECT_EQ(q.z, 0.3f);
    // assimp is row-major: a4, b4, c4 hold the translation.
    aiMatrix4x4 m;
    m.a4 = 7.0f;
    m.b4 = 8.0f;
    m.c4 = 9.0f;
    m.a2 = 5.0f;  // row 0, column 1
    const glm::mat4 g = toGlmMat4(m);
    expectVecNear(g[3], glm::vec4(7.0f, 8.0f, 9.0f, 1.0f));
    EXPECT_EQ(g[1][0], 5.0f);
}
