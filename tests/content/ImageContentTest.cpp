// Every generated image decodes at its stated size; sprites carry alpha; each sky
// has its sun where the scene's sun is and no seams between faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>

#include "ContentFiles.h"

using namespace content;

struct ImageCase {
    const char* path;
    int side;
    bool alpha;
};

class GeneratedImage : public testing::TestWithParam<ImageCase> {};

TEST_P(GeneratedImage, DecodesAtItsSize) {
    const ImageCase& c = GetParam();
    DecodedImage image = decodeImage(dataPath(c.path));
    ASSERT_TRUE(image.decoded) << c.path;
    EXPECT_EQ(image.width, c.side);
    EXPECT_EQ(image.height, c.side);
    EXPECT_EQ(image.bitsPerPixel, c.alpha ? 32 : 24);
    if (c.alpha) {
        // A sprite: transparent at its border, visible somewhere inside.
        int maxAlpha = 0, borderAlpha = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                int a = image.texel(x, y)[3];
                maxAlpha = std::max(maxAlpha, a);
                if (x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1)
                    borderAlpha = std::max(borderAlpha, a);
            }
        EXPECT_EQ(borderAlpha, 0) << c.path;
        EXPECT_GT(maxAlpha, 64) << c.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Sprites, GeneratedImage,
                         testing::Values(ImageCase{"textures/dust_02.tga", 128, true},
                                         ImageCase{"textures/lensflare/flare0_0.tga", 256, true},
                                         ImageCase{"textures/lensflare/flare1_1.tga", 256, true},
                                         ImageCase{"textures/lensflare/flare2_2.tga", 256, true},
                                         ImageCase{"models/sztuczka/crate.tga", 512, false},
                                         ImageCase{"models/corvath2_hull.tga", 512, false}));

// The skybox table: faces in the order +X, -X, +Y, -Y, +Z, -Z and the sun position
// of each set, in the cube map's own frame.
struct SkyCase {
    const char* faces[6];
    glm::vec3 sun;
};

const SkyCase skies[] = {
    {{"violentdays_ft", "violentdays_bk", "violentdays_dn", "violentdays_up", "violentdays_rt", "violentdays_lf"},
     {337.436f, -189.451f, 319.029f}},
    {{"stormydays_ft", "stormydays_bk", "stormydays_dn", "stormydays_up", "stormydays_rt", "stormydays_lf"},
     {337.436f, -189.451f, 319.029f}},
    {{"my_sky_1024_right1", "my_sky_1024_left2", "my_sky_1024_bottom4", "my_sky_1024_top3", "my_sky_1024_front5",
      "my_sky_1024_back6"},
     {-11.0f, -10.0f, 430.0f}},
};

class GeneratedSky : public testing::TestWithParam<SkyCase> {
protected:
    void SetUp() override {
        for (int f = 0; f < 6; ++f) {
            faces[f] = decodeImage(dataPath(std::string("textures/skybox/") + GetParam().faces[f] + ".tga"));
            ASSERT_TRUE(faces[f].decoded) << GetParam().faces[f];
        }
    }

    // GL's cube-map lookup: the face of the major axis, then s and t on it. Row t = 0
    // is the first row uploaded, which is the first row FreeImage holds.
    const unsigned char* lookup(glm::vec3 d, int* faceOut = nullptr) const {
        glm::vec3 a = glm::abs(d);
        int face;
        float sc, tc, ma;
        if (a.x >= a.y && a.x >= a.z) {
            ma = a.x;
            face = d.x > 0 ? 0 : 1;
            sc = d.x > 0 ? -d.z : d.z;
            tc = -d.y;
        } else if (a.y >= a.z) {
            ma = a.y;
            face = d.y > 0 ? 2 : 3;
            sc = d.x;
            tc = d.y > 0 ? d.z : -d.z;
        } else {
            ma = a.z;
            face = d.z > 0 ? 4 : 5;
            sc = d.z > 0 ? d.x : -d.x;
            tc = -d.y;
        }
        const DecodedImage& image = faces[face];
        int column = std::clamp(int((sc / ma + 1.0f) * 0.5f * float(image.width)), 0, image.width - 1);
        int row = std::clamp(int((tc / ma + 1.0f) * 0.5f * float(image.height)), 0, image.height - 1);
        if (faceOut) *faceOut = face;
        return image.texel(column, row);
    }

    DecodedImage faces[6];
};

TEST_P(GeneratedSky, FacesAreSquareAndOpaque) {
    for (const DecodedImage& face : faces) {
        EXPECT_TRUE(face.width == 512 || face.width == 1024);
        EXPECT_EQ(face.width, face.height);
        EXPECT_EQ(face.bitsPerPixel, 24);
    }
}

TEST_P(GeneratedSky, BrightestSpotIsTheSunOfTheTable) {
    glm::vec3 sun = glm::normalize(GetParam().sun);
    // The brightest texels over a grid of directions.
    struct Sample {
        glm::vec3 direction;
        float brightness;
    };
    std::vector<Sample> samples;
    float best = -1.0f;
    const int steps = 720;
    for (int i = 0; i < steps; ++i)
        for (int j = 1; j < steps / 2; ++j) {
            float azimuth = 6.2831853f * float(i) / steps, polar = 3.14159265f * float(j) / (steps / 2);
            glm::vec3 d(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
            const unsigned char* t = lookup(d);
            float brightness = float(t[0]) + float(t[1]) + float(t[2]);
            samples.push_back({d, brightness});
            best = std::max(best, brightness);
        }
    // The sun's own direction is as bright as it gets, and so is nothing far from it.
    const unsigned char* atSun = lookup(sun);
    EXPECT_GE(float(atSun[0]) + float(atSun[1]) + float(atSun[2]), best - 3.0f);
    float farthest = 0.0f;
    for (const Sample& s : samples)
        if (s.brightness >= best - 3.0f)
            farthest =
                std::max(farthest, glm::degrees(std::acos(std::clamp(glm::dot(s.direction, sun), -1.0f, 1.0f))));
    EXPECT_LT(farthest, 12.0f);
}

TEST_P(GeneratedSky, NeighbouringFacesMeetWithoutSeams) {
    // Pairs of directions one texel apart: across a face edge they must differ no
    // more than pairs inside a face do.
    double acrossSum = 0.0, insideSum = 0.0;
    int acrossCount = 0, insideCount = 0;
    const float step = 2.0f / float(faces[0].width);
    std::uint32_t state = 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 200000; ++i) {
        float a = 6.2831853f * next();
        float z = 2.0f * next() - 1.0f;
        float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        glm::vec3 d(r * std::cos(a), z, r * std::sin(a));
        glm::vec3 e = glm::normalize(d + glm::vec3(step, -step, step) * glm::vec3(0.8f, 0.6f, 0.7f));
        int faceD, faceE;
        const unsigned char* p = lookup(d, &faceD);
        const unsigned char* q = lookup(e, &faceE);
        double difference = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        if (faceD == faceE) {
            insideSum += difference;
            ++insideCount;
        } else {
            acrossSum += difference;
            ++acrossCount;
        }
    }
    ASSERT_GT(acrossCount, 100);
    EXPECT_LT(acrossSum / acrossCount, 2.0 * insideSum / insideCount + 3.0);
}

TEST_P(GeneratedSky, SkyIsAboveTheHorizonInTheSceneFrame) {
    // The skybox is turned 180 degrees about X: the scene's up is the map's -Y.
    auto blueness = [](const unsigned char* t) { return int(t[2]) - int(t[0]); };
    const unsigned char* zenith = lookup(glm::vec3(0.0f, -1.0f, 0.0f));
    const unsigned char* nadir = lookup(glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_GE(blueness(zenith), 0) << "the sky overhead is not bluish";
    EXPECT_GT(blueness(zenith), blueness(nadir)) << "the ground is bluer than the sky";
}

INSTANTIATE_TEST_SUITE_P(Content, GeneratedSky, testing::ValuesIn(skies));
