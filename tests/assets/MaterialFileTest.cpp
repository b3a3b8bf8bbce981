#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "assets/MaterialDescription.h"

namespace {

struct Expected {
    std::int32_t type;
    float phongExponent;
    std::uint8_t r, g, b, a;
};

// Starting point of every case: a textured material as the import builds it.
MaterialDescription startingMaterial() {
    MaterialDescription d;
    d.diffuseTexture = TextureDescription{3, 512, 512, 1};
    d.diffuseRGBA[0] = 10;
    d.diffuseRGBA[1] = 20;
    d.diffuseRGBA[2] = 30;
    d.phongExponent = 100.0f;
    d.type = MaterialType::Textured;
    return d;
}

MaterialDescription applied(const std::string& file) {
    MaterialDescription d = startingMaterial();
    std::istringstream in(file);
    applyMaterialFileParams(in, &d);
    return d;
}

}  // namespace

TEST(MaterialFileTest, MaterialDescriptionStartsAllZero) {
    MaterialDescription d;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&d);
    for (std::size_t i = 0; i < sizeof(d); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(MaterialFileTest, ColourChannelsArePackedRoundedAndClamped) {
    struct Case {
        float c;
        int byte;
    };
    const Case cases[] = {{-1.0f, 0},  {0.0f, 0},   {0.0019f, 0},       {0.002f, 1}, {0.5f, 128},
                          {1.0f, 255}, {2.0f, 255}, {std::nanf(""), 0}, {-0.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(int(packColourChannel(c.c)), c.byte) << "channel " << c.c;
}

TEST(MaterialFileTest, KeysApplyInFileOrderUntilTheStopLine) {
    struct Case {
        const char* file;
        Expected expected;
    };
    const Case cases[] = {
        // The complete example file.
        {"type glowing\nglowFactor 4.5\ndiffuseColour 1 0.5 0\n===\n", {5, 4.5f, 255, 128, 0, 0}},
        // Out-of-range channels clamp; alpha is always 0.
        {"diffuseColour 2 -1 0.5\n", {1, 100.0f, 255, 0, 128, 0}},
        // "===" as the first word stops, whatever follows on its line or after it.
        {"type mirror\n===\ntype macro\n", {3, 100.0f, 10, 20, 30, 0}},
        {"=== type macro\nglowFactor 2\n", {1, 100.0f, 10, 20, 30, 0}},
        // "===" after a value is not a stop: the next line still applies.
        {"type glowing ===\nglowFactor 3\n", {5, 3.0f, 10, 20, 30, 0}},
        // Every type keyword, and an unknown one that changes nothing.
        {"type flatColour\n", {2, 100.0f, 10, 20, 30, 0}},
        {"type macro\ntype sparkly\n", {4, 100.0f, 10, 20, 30, 0}},
        // Keys repeat; the last occurrence wins. Keys are case-sensitive.
        {"glowFactor 1\nglowFactor 7.25\nType mirror\nGLOWFACTOR 9\n", {1, 7.25f, 10, 20, 30, 0}},
        // Empty lines, blank lines, unknown keys and Windows line ends are skipped over.
        {"\n   \nshininess 5\r\ntype glowing\r\nglowFactor 2.5\r\n", {5, 2.5f, 10, 20, 30, 0}},
        // An empty file changes nothing.
        {"", {1, 100.0f, 10, 20, 30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MaterialDescription d = applied(c.file);
        EXPECT_EQ(d.type, c.expected.type);
        EXPECT_FLOAT_EQ(d.phongExponent, c.expected.phongExponent);
        EXPECT_EQ(int(d.diffuseRGBA[0]), c.expected.r);
        EXPECT_EQ(int(d.diffuseRGBA[1]), c.expected.g);
        EXPECT_EQ(int(d.diffuseRGBA[2]), c.expected.b);
        EXPECT_EQ(int(d.diffuseRGBA[3]), c.expected.a);
        // Material files never touch texture references.
        EXPECT_EQ(d.diffuseTexture.textureIndex, 3);
        EXPECT_EQ(d.diffuseTexture.textureArrayNo, 1);
    }
}

TEST(MaterialFileTest, MalformedNumbersLeaveTheirFieldAndReadingGoesOn) {
    const char* const files[] = {
        "glowFactor abc\ntype mirror\n",      "glowFactor 4.5x\ntype mirror\n",
        "glowFactor\ntype mirror\n",          "glowFactor nan\ntype mirror\n",
        "glowFactor 1e999\ntype mirror\n",    "diffuseColour 1 x 0\ntype mirror\n",
        "diffuseColour 1 0.5\ntype mirror\n", "diffuseColour 0.5 0.5 0.5z\ntype mirror\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        MaterialDescription d = applied(file);
        EXPECT_FLOAT_EQ(d.phongExponent, 100.0f);
        EXPECT_EQ(int(d.diffuseRGBA[0]), 10);
        EXPECT_EQ(int(d.diffuseRGBA[1]), 20);
        EXPECT_EQ(int(d.diffuseRGBA[2]), 30);
        EXPECT_EQ(d.type, 3);  // the line after the malformed one still applies
    }
}

TEST(MaterialFileTest, TexturedOnAMaterialWithoutTextureOnlySetsTheType) {
    MaterialDescription d;
    d.type = MaterialType::FlatColour;
    std::istringstream in("type textured\n");
    applyMaterialFileParams(in, &d);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.diffuseTexture.textureIndex, 0);
    EXPECT_EQ(d.diffuseTexture.width, 0);
    EXPECT_EQ(d.diffuseTexture.textureArrayNo, 0);
}

TEST(MaterialFileTest, OnlyNamesInsideTheModelsDirectoryAreAccepted) {
    struct Case {
        const char* name;
        bool inside;
    };
    const Case cases[] = {
        {"MatSztuczka01", true},
        {"sztuczka/MatSztuczka01", true},
        {"..hidden", true},
        {"a/b..c", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../secret", false},
        {"a/../../secret", false},
        {"sztuczka/..", false},
        {"..\\secret", false},
        {"\\share\\mat", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isMaterialFileNameInsideModels(c.name), c.inside) << c.name;
}
