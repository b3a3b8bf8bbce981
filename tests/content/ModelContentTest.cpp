// The generated models load the way the program loads them, and the hall gives
// every box of the demo scene something to stand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <glm/glm.hpp>

#include "ContentFiles.h"

using namespace content;

namespace {

// rfind with position 0 can match only at the start of the line, so this counts lines beginning
// with "f " and does not search the rest of each line.
std::size_t objFaceLines(const std::string& path) {
    std::istringstream in(readFile(path));
    std::string line;
    std::size_t faces = 0;
    while (std::getline(in, line))
        if (line.rfind("f ", 0) == 0) ++faces;
    return faces;
}

// Imported on the first call and then shared by the hall tests, because the model is large. A
// failed import is kept too, so each test asserts imported before it uses the triangles.
const ImportedModel& hall() {
    static const ImportedModel model = importModel(dataPath("models/kolumny/kolumny.obj"));
    return model;
}

const ImportedModel& boundary() {
    static const ImportedModel model = importModel(dataPath("models/kolumny/limes.obj"));
    return model;
}

}  // namespace

// Both triangle bounds are inclusive.
struct ModelCase {
    const char* path;
    std::size_t minTriangles, maxTriangles;
};

class GeneratedModel : public testing::TestWithParam<ModelCase> {};

TEST_P(GeneratedModel, ImportsAsTexturedTrianglesWithConsistentWinding) {
    const ModelCase& c = GetParam();
    ImportedModel model = importModel(dataPath(c.path));
    ASSERT_TRUE(model.imported) << model.error;
    EXPECT_EQ(model.nonTriangles, 0u);
    EXPECT_EQ(model.meshesWithoutTexCoords, 0u) << "a material group lost its texture coordinates";
    // The equality relies on each face line describing one triangle: a face lost on import makes
    // the left side smaller, and a split polygon would make it larger.
    EXPECT_EQ(model.meshesWithoutNormals, 0u);
    // Nothing is dropped as degenerate on import.
    EXPECT_EQ(model.faces, objFaceLines(dataPath(c.path)));
    EXPECT_GE(model.faces, c.minTriangles);
    EXPECT_LE(model.faces, c.maxTriangles);
    // Faces are culled by winding, so it must agree with the normals.
    EXPECT_EQ(model.windingDisagreements, 0u);
    // Texture names are looked up beside the model: "models/kolumny/kolumny.obj" gives
    // "models/kolumny/", where the + 1 keeps the slash. A path without a slash would give an empty
    // folder, since npos + 1 wraps to 0.
    std::string folder = std::string(c.path).substr(0, std::string(c.path).rfind('/') + 1);
    for (const std::string& texture : model.diffuseTextures) {
        DecodedImage image = decodeImage(dataPath(folder + texture));
        EXPECT_TRUE(image.decoded) << texture;
    }
}

INSTANTIATE_TEST_SUITE_P(Content, GeneratedModel,
                         testing::Values(ModelCase{"models/kolumny/kolumny.obj", 50000, 300000},
                                         ModelCase{"models/kolumny/limes.obj", 12, 1000},
                                         ModelCase{"models/sztuczka/sztuczka.obj", 12, 2000},
                                         ModelCase{"models/lowPolySphere.obj", 80, 2000},
                                         ModelCase{"models/corvath2.obj", 1000, 8000}));

TEST(GeneratedProps, CrateIsExactlyOneMetreCubedAroundItsOrigin) {
    ImportedModel crate = importModel(dataPath("models/sztuczka/sztuczka.obj"));
    ASSERT_TRUE(crate.imported);
    // The bounds start inverted so that the first vertex replaces both. Without vertices they stay
    // at 1e9 and -1e9, and the checks below fail.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& v : crate.vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(lo[axis], -0.5f, 1e-4f);
        EXPECT_NEAR(hi[axis], 0.5f, 1e-4f);
    }
    EXPECT_EQ(crate.diffuseTextures.size(), 1u);
}

TEST(GeneratedProps, SphereHasUnitRadius) {
    ImportedModel sphere = importModel(dataPath("models/lowPolySphere.obj"));
    ASSERT_TRUE(sphere.imported);
    for (const glm::vec3& v : sphere.vertices) ASSERT_NEAR(glm::length(v), 1.0f, 1e-4f);
}

TEST(GeneratedHall, UsesEveryTextureSizeClass) {
    ASSERT_TRUE(hall().imported);
    std::set<int> sides;
    for (const std::string& texture : hall().diffuseTextures) {
        DecodedImage image = decodeImage(dataPath("models/kolumny/" + texture));
        ASSERT_TRUE(image.decoded) << texture;
        EXPECT_EQ(image.width, image.height) << texture;
        sides.insert(image.width);
    }
    // Comparing whole sets fails on an unexpected size as well as on a missing one.
    EXPECT_EQ(sides, (std::set<int>{256, 512, 1024, 2048}));
}

// The twelve boxes of the demo scene: centre, and whether a static one must rest
// exactly where it is (dynamic ones fall onto the floor).
struct SceneBox {
    glm::vec3 centre;
    bool resting;
};
// The last three entries form a stack: centres at heights 5, 6 and 7 over the same x and z, so
// only the lowest needs the hall beneath it.
const SceneBox sceneBoxes[] = {
    {{-3, 1, 5}, false},      {{-3, 1, -5}, false},   {{0, 1, 5}, false},     {{0, 1, -5}, false},
    {{3, 1, 5}, false},       {{3, 1, -5}, false},    {{7, 1, 0}, false},     {{5.5f, 0.6f, -9.2f}, true},
    {{5.5f, 5, -9.2f}, true}, {{-3, 5, -9.2f}, true}, {{-3, 6, -9.2f}, true}, {{-3, 7, -9.2f}, true},
};

TEST(GeneratedHall, EveryBoxStandsOnGeometryAndNothingCutsThroughIt) {
    ASSERT_TRUE(hall().imported);
    for (const SceneBox& box : sceneBoxes) {
        SCOPED_TRACE(testing::Message()
                     << "box at " << box.centre.x << ", " << box.centre.y << ", " << box.centre.z);
        // Boxes have an edge of 1, so a centre at 0.6 puts the bottom at 0.1.
        float bottom = box.centre.y - 0.5f;
        // A box standing on another one (the stack) is supported by that box.
        bool onAnotherBox = false;
        // The box at height 6 has its bottom at 5.5, which is the top of the one at 5. A box never
        // matches itself, as its top lies 1 above its bottom.
        for (const SceneBox& other : sceneBoxes)
            if (std::fabs(other.centre.y + 0.5f - bottom) < 1e-4f && other.centre.x == box.centre.x &&
                other.centre.z == box.centre.z)
                onAnotherBox = true;
        if (!onAnotherBox) {
            // Starting 0.05 above the bottom keeps a supporting surface in front of the ray
            // instead of at its origin. For a centre at height 1 the ray starts at 0.55, and a
            // floor at 0 gives a drop of 0.55.
            glm::vec3 origin(box.centre.x, bottom + 0.05f, box.centre.z);
            float drop = nearestHit(hall().triangles, origin, glm::vec3(0, -1, 0), 20.0f);
            // A miss is negative and must stop here, or it would turn into a support height above
            // the origin.
            ASSERT_GE(drop, 0.0f) << "nothing below the box";
            float support = origin.y - drop;
            if (box.resting)
                EXPECT_NEAR(support, bottom, 0.005f);
            else
                EXPECT_NEAR(support, 0.0f, 0.005f) << "a dynamic box falls onto the court floor";
        }
        // The tested box is 0.01 smaller on each side, so surfaces that merely touch the real one,
        // such as the floor it rests on, do not count as cutting through it.
        glm::vec3 lo = box.centre - glm::vec3(0.49f), hi = box.centre + glm::vec3(0.49f);
        std::size_t overlapping = 0;
        for (const Triangle& t : hall().triangles)
            if (triangleOverlapsBox(t, lo, hi)) ++overlapping;
        EXPECT_EQ(overlapping, 0u) << "hall geometry inside the box";
    }
}

TEST(GeneratedHall, CourtIsOpenToTheSky) {
    ASSERT_TRUE(hall().imported);
    // A negative distance means that the upward ray met nothing within 1000 units.
    for (glm::vec3 point : {glm::vec3(2, 1.5f, 0), glm::vec3(-5, 1.5f, 6), glm::vec3(10, 1.5f, -6)})
        EXPECT_LT(nearestHit(hall().triangles, point, glm::vec3(0, 1, 0), 1000.0f), 0.0f);
}

TEST(GeneratedBoundary, EnclosesEveryBoxOnAllSides) {
    ASSERT_TRUE(boundary().imported);
    // One ray per axis direction leaves each box centre; a miss returns a negative distance and so
    // fails the check for a positive one.
    const glm::vec3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (const SceneBox& box : sceneBoxes)
        for (const glm::vec3& d : directions)
            EXPECT_GT(nearestHit(boundary().triangles, box.centre, d, 100.0f), 0.0f)
                << "open towards " << d.x << "," << d.y << "," << d.z << " from box at " << box.centre.x << ","
                << box.centre.y << "," << box.centre.z;
}

// The material files of the boxes and the hall, in the program's key/value format.
std::map<std::string, std::vector<std::string>> readMaterialFile(const std::string& path) {
    // Maps the first word of a line to the words after it. A repeated key appends to its earlier
    // words, and a key without values gets no entry.
    std::map<std::string, std::vector<std::string>> keys;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        // Blank lines have no first word and are skipped.
        if (!(words >> key)) continue;
        // The separator ends the part read here; nothing after it reaches the map.
        if (key == "===") break;
        while (words >> word) keys[key].push_back(word);
    }
    return keys;
}

TEST(GeneratedMaterialFiles, BoxesUseEveryTypeAndSeveralGlowingColours) {
    std::multiset<std::string> types;
    std::set<std::string> glowColours;
    for (int i = 1; i <= 8; ++i) {
        std::string name = "models/MatSztuczka0" + std::to_string(i);
        auto keys = readMaterialFile(dataPath(name));
        // Indexing a missing key creates an empty list, so an absent type fails this size check
        // before element 0 is read.
        ASSERT_EQ(keys["type"].size(), 1u) << name;
        types.insert(keys["type"][0]);
        if (keys["type"][0] == "glowing") {
            ASSERT_EQ(keys["glowFactor"].size(), 1u) << name;
            EXPECT_GE(std::stof(keys["glowFactor"][0]), 1.0f) << name;
            ASSERT_EQ(keys["diffuseColour"].size(), 3u) << name;
            // The three components are joined into one string, so colours are compared as written
            // in the file.
            glowColours.insert(keys["diffuseColour"][0] + " " + keys["diffuseColour"][1] + " " +
                               keys["diffuseColour"][2]);
        }
    }
    for (const char* type : {"textured", "flatColour", "mirror", "macro"})
        EXPECT_EQ(types.count(type), 1u) << type;
    EXPECT_GE(types.count("glowing"), 3u);
    // The set drops duplicates, so its size matches the number of glowing materials only when each
    // has its own colour.
    EXPECT_EQ(glowColours.size(), types.count("glowing")) << "glowing boxes share a colour";
}

TEST(GeneratedMaterialFiles, HallHasAGlowingMaterialWithItsFile) {
    std::istringstream mtl(readFile(dataPath("models/kolumny/kolumny.mtl")));
    std::string line;
    int glowing = 0;
    while (std::getline(mtl, line)) {
        if (line.rfind("newmtl ", 0) != 0) continue;
        // Skips the seven characters of "newmtl " to leave the material name.
        std::string name = line.substr(7);
        std::ifstream file(dataPath("models/" + name));
        // A material need not have a file of its own; those without one are passed over and do not
        // count as glowing.
        if (!file) continue;
        auto keys = readMaterialFile(dataPath("models/" + name));
        // The emptiness check must come first, because a file without a type leaves no element 0
        // to compare.
        if (!keys["type"].empty() && keys["type"][0] == "glowing") ++glowing;
    }
    EXPECT_GE(glowing, 1);
}
