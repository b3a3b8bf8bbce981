// The deferred shading kernel as a pure function of small hand-made inputs:
// direct light through variance shadow maps, glow, the sky, invalid
// materials, the bilateral upsampling of indirect light and tone mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "KernelInputs.h"
#include "cuda/DeferredRenderKernel.h"
#include "cuda/ToneCurve.h"
#include "device/FastMath.h"

using namespace device;

namespace {

// The tone curve evaluated in double precision, for
// channel values that are not in the hand-computed table below.
int referenceByte(double c) {
    const double value = tonecurve::displayValue(c, [](double x, double y) { return std::pow(x, y); });
    return int(std::min(std::max(value, 0.0), 1.0) * 255.0);
}

// A floor point facing up, seen from straight above at this distance: exactly
// depth code 3276 (3276 · 100 / 65536), so the ray-cast taps at that code sit
// at the same depth and weigh 1.
const glm::vec3 kPoint(1.0f, 0.0f, 2.0f);
constexpr float kDepth = 4.998779296875f;
constexpr uint16_t kDepthCode = 3276;
const glm::ivec3 kUp(0, 127, 0);
const glm::ivec3 kDown(0, -127, 0);
const glm::ivec3 kWhite(255, 255, 255);
const glm::ivec3 kBlack(0, 0, 0);

// Moments of an occluder far behind every test point (lit) and of one in front.
constexpr float kLitM1 = 100.0f, kLitM2 = 10000.0f;

// W x H inputs whose every pixel sees the white, flat-coloured floor point,
// with black indirect light of the same normal and depth.
void litFloor(KernelInputs& in, glm::ivec3 albedo = kWhite, uint32_t material = 0) {
    in.setCamera(kPoint + glm::vec3(0.0f, kDepth, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f));
    in.fillGeometry(geometryTexel(kDepth, kUp, albedo, material));
    in.material(0).type = MaterialType::FlatColour;
    in.fillRayCast(rayCastTexel(kUp, kBlack, kDepthCode));
}

void expectPixel(const uchar4& pixel, glm::ivec3 expected, int tolerance, const std::string& what) {
    EXPECT_NEAR(pixel.x, expected.x, tolerance) << what;
    EXPECT_NEAR(pixel.y, expected.y, tolerance) << what;
    EXPECT_NEAR(pixel.z, expected.z, tolerance) << what;
    EXPECT_EQ(pixel.w, 0) << what << ": the alpha byte is always 0";
}

glm::ivec3 grey(int value) { return glm::ivec3(value); }

}  // namespace

// ---- Tone mapping -------------------------------------------------------------------

TEST(DeferredRenderKernel, ToneMapsEachChannelByTheCurve) {
    // A glowing white surface without lights or indirect light has C = glow.
    struct Case {
        float glow;
        int byte;
    } cases[] = {{0.0f, 0}, {0.25f, 63}, {0.5f, 102}, {1.0f, 165}, {2.0f, 240}, {3.0f, 255}, {40.0f, 255}};
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        litFloor(in);
        in.material(0).type = MaterialType::Glowing;
        in.material(0).phongExponent = c.glow;
        ASSERT_EQ(in.runDeferred(), cudaSuccess);
        expectPixel(in.result(0, 0), grey(c.byte), 0, "C = " + std::to_string(c.glow));
    }
}

TEST(DeferredRenderKernel, TheByteOfEveryChannelValueFollowsTheCurve) {
    // The kernel looks the byte up rather than evaluating the curve: the two
    // must agree everywhere, rise monotonically, and match the curve's definition.
    int previous = 0;
    for (int i = 0; i <= 500000; ++i) {
        const float c = float(i) * 1e-5f;
        const int byte = toneMappedByte(c);
        ASSERT_EQ(byte, int(saturate(toneMapChannel(c)) * 255.0f)) << "C = " << c;
        ASSERT_NEAR(byte, referenceByte(c), 1) << "C = " << c;
        ASSERT_GE(byte, previous) << "C = " << c;
        previous = byte;
    }
    EXPECT_EQ(toneMappedByte(-1.0f), 0);
    EXPECT_EQ(toneMappedByte(std::nanf("")), 0);
    EXPECT_EQ(toneMappedByte(1e30f), 255);
    EXPECT_EQ(toneMappedByte(INFINITY), 255);
}

namespace {

// The least positive float whose byte is at least b (positive floats order as their bits).
int32_t thresholdBits(int b) {
    int32_t below = 0, above = floatAsInt(16.0f);
    while (above - below > 1) {
        int32_t middle = below + (above - below) / 2;
        (toneMappedByte(intAsFloat(middle)) >= b ? above : below) = middle;
    }
    return above;
}

}  // namespace

TEST(DeferredRenderKernel, EightChannelsAtOnceGetTheBytesOfOneAtATime) {
    if (!kernelInstructionSetSupported(KernelInstructionSet::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
    // Every float within 300 of each threshold (where a lookup by bits is most
    // likely to slip), values spread over the whole range, and the odd ones.
    std::vector<float> values = {0.0f,     -0.0f,     -1.0f,  std::nanf(""), -std::nanf(""),
                                 INFINITY, -INFINITY, 1e-45f, 1e-38f,        1e-6f,
                                 3.0f,     3.99f,     4.0f,   1e30f,         std::nextafter(4.0f, 0.0f)};
    for (int b = 1; b <= 255; ++b) {
        const int32_t threshold = thresholdBits(b);
        for (int32_t bits = threshold - 300; bits <= threshold + 300; ++bits) values.push_back(intAsFloat(bits));
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> anyFloatUpTo8(0, floatAsInt(8.0f));
    for (int i = 0; i < 200000; ++i) values.push_back(intAsFloat(anyFloatUpTo8(random)));
    while (values.size() % 8) values.push_back(0.5f);
    for (size_t i = 0; i < values.size(); i += 8) {
        unsigned char bytes[8];
        toneMappedBytesOfEight(&values[i], bytes);
        for (size_t lane = 0; lane < 8; ++lane)
            ASSERT_EQ(int(bytes[lane]), int(toneMappedByte(values[i + lane])))
                << "C = " << values[i + lane] << " (bits " << floatAsInt(values[i + lane]) << ")";
    }
}

TEST(DeferredRenderKernel, BlackInputWithoutLightIsBlack) {
    KernelInputs in(2, 2);
    litFloor(in, kBlack);
    in.material(0).type = MaterialType::Glowing;
    in.material(0).phongExponent = 5.0f;
    in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1));
    in.fillShadowMap(0, kLitM1, kLitM2);
    ASSERT_EQ(in.runDeferred(), cudaSuccess);
    expectPixel(in.result(1, 1), kBlack, 0, "black albedo");
}

// ---- Direct light ---------------------------------------------------------------------

namespace {

struct LightSpec {
    glm::vec3 position;
    glm::mat4 matrix;
    float m1, m2;  // uniform moments of its shadow map
};

// Light positions are given relative to the floor point. A light behind the
// point contributes nothing; it gives the light under test its index.
LightSpec behindLight() { return {kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, -1, 1), kLitM1, kLitM2}; }
LightSpec litLight(glm::vec3 offset) { return {kPoint + offset, fixedClip(0, 0, 1, 1), kLitM1, kLitM2}; }
LightSpec bordered(float a, float b) {
    return {kPoint + glm::vec3(0, 1, 0), fixedClip(a, b, 1, 1), kLitM1, kLitM2};
}
// Light 0 straight above at distance 1, the point at light depth w = 1.
LightSpec shadowed(float m1, float m2) { return {kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1), m1, m2}; }

// A real light camera 4 above the point looking down at it: the point
// projects to the centre of its map at clip w = 4.
LightSpec lookingDownFrom4(float m1, float m2) {
    glm::vec3 eye = kPoint + glm::vec3(0, 4, 0);
    glm::mat4 matrix =
        glm::perspective(glm::radians(70.0f), 1.0f, 0.001f, 50.0f) * glm::lookAt(eye, kPoint, glm::vec3(0, 0, -1));
    return {eye, matrix, m1, m2};
}

}  // namespace

TEST(DeferredRenderKernel, DirectLightFollowsStrengthDistanceAngleAndShadow) {
    // The floor point has normal +Y and albedo 1, so C is the sum of
    // g · s · (N · l̂) over the lights.
    struct Case {
        const char* name;
        std::vector<LightSpec> lights;
        double c;  // expected channel value before tone mapping
    } cases[] = {
        {"no lights", {}, 0.0},
        {"light 0 at distance 1: strength 2", {litLight({0, 1, 0})}, 2.0},
        {"light 0 at distance 2: not attenuated", {litLight({0, 2, 0})}, 2.0},
        {"light 1 at distance 1", {behindLight(), litLight({0, 1, 0})}, 1.0},
        {"light 1 at distance 2: a quarter", {behindLight(), litLight({0, 2, 0})}, 0.25},
        {"light 2 at distance 10: 100 / r²", {behindLight(), behindLight(), litLight({0, 10, 0})}, 1.0},
        {"light 2 at distance 20: a quarter", {behindLight(), behindLight(), litLight({0, 20, 0})}, 0.25},
        {"light 0 at 45 degrees", {litLight({3, 3, 0})}, 2.0 * std::sqrt(0.5)},
        {"light 0 under the surface", {litLight({0, -1, 0})}, 0.0},
        {"lights add up", {litLight({0, 1, 0}), litLight({0, 2, 0})}, 2.25},
        {"point behind the light (clip.z < 0)", {behindLight()}, 0.0},
        {"a = 1 on the frustum border is lit", {bordered(1, 0)}, 2.0},
        {"b = -1 on the frustum border is lit", {bordered(0, -1)}, 2.0},
        {"a just outside the frustum", {bordered(1.001f, 0)}, 0.0},
        {"b just outside the frustum", {bordered(0, -1.001f)}, 0.0},
        // Occluder at 0.5, the point at 1: variance floors at 0.0005, the bound is tiny.
        {"occluder nearer: in shadow", {shadowed(0.5f, 0.25f)}, 0.0},
        // Variance 0.06, distance 0.2: pmax = 0.6, visibility (0.6 - 0.2) / 0.8 = 0.5.
        {"Chebyshev bound", {shadowed(0.8f, 0.7f)}, 1.0},
        // Variance 0.01, distance 0.2: pmax = 0.2, cut to 0.
        {"light-bleeding cut", {shadowed(0.8f, 0.65f)}, 0.0},
        {"occluder exactly at the point is lit", {shadowed(1.0f, 1.0f)}, 2.0},
        // Light 1's map says shadow, light 0's says lit: the maps are not mixed up.
        {"each light reads its own map", {litLight({0, 1, 0}), shadowed(0.5f, 0.25f)}, 2.0},
        {"a perspective light camera above the point", {lookingDownFrom4(5.0f, 25.0f)}, 2.0},
        {"the same camera with an occluder at 3", {lookingDownFrom4(3.0f, 9.0f)}, 0.0},
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        litFloor(in);
        for (size_t i = 0; i < c.lights.size(); ++i) {
            in.addLight(c.lights[i].position, c.lights[i].matrix);
            in.fillShadowMap(int(i), c.lights[i].m1, c.lights[i].m2);
        }
        ASSERT_EQ(in.runDeferred(), cudaSuccess) << c.name;
        expectPixel(in.result(0, 0), grey(referenceByte(c.c)), 1, c.name);
    }
}

TEST(DeferredRenderKernel, GlowIsAddedAfterTheLightsAndOnlyForGlowingMaterials) {
    struct Case {
        const char* name;
        int type;
        bool withLight;  // light 1 at distance 1 adds 1
        double c;
    } cases[] = {
        {"glowing, no lights", MaterialType::Glowing, false, 0.25},
        {"glowing, lit", MaterialType::Glowing, true, 1.25},
        {"flat colour with the same factor, no lights", MaterialType::FlatColour, false, 0.0},
        {"textured with the same factor, lit", MaterialType::Textured, true, 1.0},
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        litFloor(in);
        in.material(0).type = c.type;
        in.material(0).phongExponent = 0.25f;
        if (c.withLight) {
            in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, -1, 1));
            in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1));
            in.fillShadowMap(0, kLitM1, kLitM2);
            in.fillShadowMap(1, kLitM1, kLitM2);
        }
        ASSERT_EQ(in.runDeferred(), cudaSuccess) << c.name;
        expectPixel(in.result(0, 0), grey(referenceByte(c.c)), 1, c.name);
    }
}

TEST(DeferredRenderKernel, ShadowIsTheMeanOfFiveLinearlyFilteredTaps) {
    // The point lies at light depth 2. Lit texels hold moments (3, 9), occluded
    // ones (1, 1), which give visibility 0 at depth 2.
    struct Rect {
        int x0, x1, y0, y1;
    };
    struct Case {
        const char* name;
        float u;  // where the point lands in the map, in texels across
        std::vector<Rect> occluded;
        double s;
    } cases[] = {
        // On the centre of texel (512, 512): each tap reads one texel; the
        // right and upper ones are occluded.
        {"one texel per tap", 512.5f, {{513, 513, 512, 512}, {512, 512, 513, 513}}, 0.6},
        // On the edge between columns 511 (lit) and 512 (occluded): the centre
        // and vertical taps blend both to moments (2, 5), lit at depth 2; the
        // right tap reads column 512 alone, the left one column 510. Point
        // filtering would give 0.2.
        {"blend of two columns", 512.0f, {{512, 1023, 0, 1023}}, 0.8},
        // On the centre of column 0 (occluded): the left tap clamps to it, the
        // right one reads column 1 (lit). Wrapping would make the left one lit.
        {"at the edge of the map the outer tap clamps", 0.5f, {{0, 0, 0, 1023}}, 0.2},
        {"at the other edge", 1023.5f, {{1023, 1023, 0, 1023}}, 0.2},
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        litFloor(in);
        const float w = 2.0f, a = c.u / 512.0f - 1.0f;
        in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(a, 1.0f / 1024.0f, 1, w));
        in.fillShadowMap(0, 3.0f, 9.0f);
        for (const Rect& r : c.occluded) in.setShadowTexels(0, r.x0, r.x1, r.y0, r.y1, 1.0f, 1.0f);
        ASSERT_EQ(in.runDeferred(), cudaSuccess) << c.name;
        expectPixel(in.result(0, 0), grey(referenceByte(2.0 * c.s)), 1, c.name);
    }
}

// ---- Sky and invalid materials -----------------------------------------------------------

TEST(DeferredRenderKernel, SkyIsThreeTimesItsColourAndIgnoresLights) {
    for (bool withLight : {false, true}) {
        KernelInputs in(2, 2);
        litFloor(in, glm::ivec3(85, 170, 255), kSkyMaterialIndex);
        if (withLight) {
            in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1));
            in.fillShadowMap(0, kLitM1, kLitM2);
        }
        ASSERT_EQ(in.runDeferred(), cudaSuccess);
        // 3c = (1, 2, 3).
        expectPixel(in.result(1, 0), glm::ivec3(165, 240, 255), 0, withLight ? "sky with a light" : "sky");
    }
}

TEST(DeferredRenderKernel, MaterialIndicesOutsideTheTableAreMagentaWithoutReadingIt) {
    // The table behind g_materials goes on past record 99 with bright glowing
    // records: reading one would brighten the green channel.
    const uint32_t indices[] = {100u, 99999u, 999999u, 1000001u, 1u << 31, 0xFFFFFFFFu};
    for (uint32_t index : indices) {
        KernelInputs in(2, 2);
        litFloor(in, glm::ivec3(0, 255, 0), index);
        in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1));
        in.fillShadowMap(0, kLitM1, kLitM2);
        ASSERT_EQ(in.runDeferred(), cudaSuccess);
        expectPixel(in.result(0, 0), glm::ivec3(165, 0, 165), 0, "material " + std::to_string(index));
    }
}

TEST(DeferredRenderKernel, BeforeTheMaterialTableIsUploadedSurfacesAreMagentaAndTheSkyIsSky) {
    struct Case {
        uint32_t material;
        glm::ivec3 albedo;
        glm::ivec3 expected;
    };
    const Case cases[] = {
        {0, glm::ivec3(0, 255, 0), glm::ivec3(165, 0, 165)},
        {99, glm::ivec3(0, 255, 0), glm::ivec3(165, 0, 165)},
        {kSkyMaterialIndex, glm::ivec3(85, 170, 255), glm::ivec3(165, 240, 255)},  // 3c, as ever
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        litFloor(in, c.albedo, c.material);
        in.addLight(kPoint + glm::vec3(0, 1, 0), fixedClip(0, 0, 1, 1));
        in.fillShadowMap(0, kLitM1, kLitM2);
        g_materials = nullptr;
        ASSERT_EQ(in.runDeferred(), cudaSuccess);
        expectPixel(in.result(0, 0), c.expected, 0, "material " + std::to_string(c.material));
    }
}

TEST(DeferredRenderKernel, MagentaStillReceivesIndirectLightTimesAlbedo) {
    KernelInputs in(2, 2);
    litFloor(in, glm::ivec3(0, 255, 0), 100);
    in.fillRayCast(rayCastTexel(kUp, kWhite, kDepthCode));
    ASSERT_EQ(in.runDeferred(), cudaSuccess);
    // (1, 0, 1) + 1 · (0, 1, 0).
    expectPixel(in.result(0, 0), grey(165), 0, "magenta plus green indirect");
}

// ---- Indirect light ----------------------------------------------------------------------

namespace {

struct Tap {
    int hx, hy;
    glm::ivec3 normal;
    glm::ivec3 colour;
    uint16_t depthCode;
};

Tap tap(int hx, int hy, glm::ivec3 colour, glm::ivec3 normal = kUp, uint16_t code = kDepthCode) {
    return {hx, hy, normal, colour, code};
}

}  // namespace

TEST(DeferredRenderKernel, IndirectLightIsTheBilateralMeanOfFiveHalfResolutionTaps) {
    // No lights and a non-glowing white surface: C is the indirect term.
    const uint16_t far = kDepthCode + 6554;  // 10 units deeper: weight 0.05
    struct Case {
        const char* name;
        int size;  // of the square image
        int x, y;  // pixel; its taps are (x/2, y/2) and the four around it
        std::vector<Tap> taps;
        double c;
    } cases[] = {
        {"uniform area: the plain average",
         6,
         2,
         2,
         {tap(1, 1, kWhite), tap(2, 1, kWhite), tap(1, 2, kBlack), tap(0, 1, kWhite), tap(1, 0, kBlack)},
         0.6},
        {"the odd pixels of a block share its taps",
         6,
         3,
         3,
         {tap(1, 1, kWhite), tap(2, 1, kWhite), tap(1, 2, kBlack), tap(0, 1, kWhite), tap(1, 0, kBlack)},
         0.6},
        // Clamped to the edge, the two outside taps would repeat the black centre: 0.4.
        {"pixel (0, 0): the outside taps weigh nothing",
         4,
         0,
         0,
         {tap(0, 0, kBlack), tap(1, 0, kWhite), tap(0, 1, kWhite)},
         2.0 / 3.0},
        {"taps 10 units deeper weigh 0.05",
         6,
         2,
         2,
         {tap(1, 1, kWhite), tap(2, 1, kBlack, kUp, far), tap(1, 2, kBlack, kUp, far), tap(0, 1, kBlack, kUp, far),
          tap(1, 0, kBlack, kUp, far)},
         1.0 / 1.2},
        {"taps facing away weigh nothing",
         6,
         2,
         2,
         {tap(1, 1, kWhite), tap(2, 1, kBlack, kDown), tap(1, 2, kBlack, kDown),
          tap(0, 1, kBlack, glm::ivec3(127, 0, 0)), tap(1, 0, kBlack, kDown)},
         1.0},
    };
    for (const Case& c : cases) {
        KernelInputs in(c.size, c.size);
        litFloor(in);
        for (const Tap& t : c.taps) in.setRayCast(t.hx, t.hy, rayCastTexel(t.normal, t.colour, t.depthCode));
        ASSERT_EQ(in.runDeferred(), cudaSuccess) << c.name;
        expectPixel(in.result(c.x, c.y), grey(referenceByte(c.c)), 1, c.name);
    }
}

TEST(DeferredRenderKernel, IndirectLightIsFilteredByTheAlbedo) {
    KernelInputs in(2, 2);
    litFloor(in, glm::ivec3(255, 0, 85));
    in.fillRayCast(rayCastTexel(kUp, glm::ivec3(255, 255, 255), kDepthCode));
    ASSERT_EQ(in.runDeferred(), cudaSuccess);
    expectPixel(in.result(0, 0), glm::ivec3(165, 0, referenceByte(1.0 / 3.0)), 1, "red-purple albedo");
}

TEST(DeferredRenderKernel, PixelWithoutWeightedTapsIsBlack) {
    struct Case {
        const char* name;
        int size;
        glm::ivec3 normal;
        uint32_t material;
    } cases[] = {
        // A 1 x 1 image has a 0 x 0 half-resolution image: every tap is outside.
        {"1 x 1 image, sky", 1, kUp, kSkyMaterialIndex},
        {"zero G-buffer normal, sky", 2, kBlack, kSkyMaterialIndex},
        {"zero G-buffer normal, glowing", 2, kBlack, 0},
    };
    for (const Case& c : cases) {
        KernelInputs in(c.size, c.size);
        litFloor(in, kWhite, c.material);
        in.fillGeometry(geometryTexel(kDepth, c.normal, kWhite, c.material));
        in.material(0).type = MaterialType::Glowing;
        in.material(0).phongExponent = 1.0f;
        in.fillRayCast(rayCastTexel(kUp, kWhite, kDepthCode));
        ASSERT_EQ(in.runDeferred(), cudaSuccess) << c.name;
        expectPixel(in.result(0, 0), kBlack, 0, c.name);
    }
}

// ---- The grid ------------------------------------------------------------------------------

TEST(DeferredRenderKernel, WritesEveryPixelOfAnImageThatIsNotAWholeNumberOfBlocks) {
    // 17 x 9 needs 2 x 2 blocks of 16 x 8; the threads past the image must not
    // touch the result surface (an access outside it fails the launch).
    KernelInputs in(17, 9);
    litFloor(in);
    in.material(0).type = MaterialType::Glowing;
    in.material(0).phongExponent = 1.0f;
    ASSERT_EQ(in.runDeferred(), cudaSuccess);
    // Pixel (16, 8) has no tap inside the 8 x 4 half-resolution image: black.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            expectPixel(in.result(x, y), grey(x == 16 && y == 8 ? 0 : 165), 0,
                        "pixel " + std::to_string(x) + ", " + std::to_string(y));
}

// ---- Eight pixels at once -------------------------------------------------------------------

namespace {

std::vector<uchar4> shadeWith(KernelInputs& in, KernelInstructionSet set) {
    PinnedInstructionSet pinned(set);
    EXPECT_EQ(in.runDeferred(), cudaSuccess) << kernelInstructionSetName(set);
    std::vector<uchar4> image;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) image.push_back(in.result(x, y));
    return image;
}

// A busy scene of every kind of pixel: surfaces at many distances and angles
// under three lights with partly shadowed maps (some points near their borders
// and outside them), glowing, sky and invalid materials, zero normals, and
// indirect light of random normals and depths.
void busyScene(KernelInputs& in, std::mt19937& random) {
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    in.setCamera(glm::vec3(0, 3, 8), glm::vec3(0, -0.3f, -1), glm::vec3(0.7f, 0, 0), glm::vec3(0, 0.45f, 0));
    const uint32_t materials[] = {0, 0, 0, 1, 2, kSkyMaterialIndex, 100, 12345};
    in.material(0).type = MaterialType::FlatColour;
    in.material(1).type = MaterialType::Glowing;
    in.material(1).phongExponent = 0.7f;
    in.material(2).type = MaterialType::Textured;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            glm::ivec3 normal =
                whole(0, 40) == 0 ? glm::ivec3(0) : glm::ivec3(whole(-127, 127), whole(20, 127), whole(-127, 127));
            glm::ivec3 colour(whole(0, 255), whole(0, 255), whole(0, 255));
            in.setGeometry(x, y, geometryTexel(uniform(2.0f, 14.0f), normal, colour, materials[whole(0, 7)]));
        }
    }
    for (int hy = 0; hy < in.height / 2; ++hy)
        for (int hx = 0; hx < in.width / 2; ++hx)
            in.setRayCast(hx, hy,
                          rayCastTexel(glm::ivec3(whole(-127, 127), whole(-60, 127), whole(-127, 127)),
                                       glm::ivec3(whole(0, 255), whole(0, 255), whole(0, 255)),
                                       uint16_t(uniform(2.0f, 14.0f) * texel::kDepthCodesPerUnit)));
    const glm::vec3 lightPositions[] = {{-4, 9, 2}, {5, 6, -3}, {0, 2.5f, 1}};
    for (int i = 0; i < 3; ++i) {
        // A narrow light 2 sees part of the scene only, and some points near its border.
        float fov = i == 2 ? 50.0f : 100.0f;
        in.addLight(lightPositions[i],
                    glm::perspective(glm::radians(fov), 1.0f, 0.5f, 60.0f) *
                        glm::lookAt(lightPositions[i], glm::vec3(0, 0, -4), glm::vec3(0, 1, 0)));
        in.fillShadowMap(i, 100.0f, 10000.0f);
        for (int patch = 0; patch < 60; ++patch) {
            int x0 = whole(0, 1000), y0 = whole(0, 1000);
            float m1 = uniform(3.0f, 12.0f);
            in.setShadowTexels(i, x0, x0 + whole(0, 23), y0, y0 + whole(0, 23), m1, m1 * m1 + uniform(0.0f, 4.0f));
        }
    }
}

}  // namespace

TEST(DeferredRenderKernel, EightPixelsAtOnceShadeAsOnePixelAtATime) {
    if (!kernelInstructionSetSupported(KernelInstructionSet::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
    // Widths that are and are not whole groups of eight, and one narrower than a group.
    const int sizes[][2] = {{64, 40}, {45, 22}, {5, 7}};
    std::mt19937 random(2024);
    for (const auto& size : sizes) {
        KernelInputs in(size[0], size[1]);
        busyScene(in, random);
        const std::vector<uchar4> scalar = shadeWith(in, KernelInstructionSet::Portable);
        const std::vector<uchar4> vector = shadeWith(in, KernelInstructionSet::Avx2);
        // The lanes do the scalar operations in the scalar order: the same bytes.
        int lit = 0;
        for (size_t p = 0; p < scalar.size(); ++p) {
            const std::string where = std::to_string(size[0]) + " x " + std::to_string(size[1]) + ", pixel " +
                                      std::to_string(p % size_t(size[0])) + ", " +
                                      std::to_string(p / size_t(size[0]));
            expectPixel(vector[p], glm::ivec3(scalar[p].x, scalar[p].y, scalar[p].z), 0, where);
            lit += scalar[p].x + scalar[p].y + scalar[p].z > 0;
        }
        EXPECT_GT(lit, int(scalar.size()) / 2) << "the scene should be mostly lit";
    }
}
