/*
 * Checks what Mesh::loadFromFile makes of small models: merged vertices and indices, materials,
 * textures, bounding sphere, collision shape and messages. Each test works inside the fixture
 * tree, whose SetUp changes the working directory so that "../data/models/" leads to the generated
 * files. A vertex carries only a material index, and materialOf follows it into the list held by
 * DataManager. That list and the texture registry outlive a single test, so the tests compare
 * indices with each other or with the registry and not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>
#include <set>
#include <string>

#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "ModelImportFixtureTree.h"
#include "assets/DataManager.h"
#include "assets/Mesh.h"
#include "assets/TextureManager.h"

namespace {

// With this value the materials keep the colours from their files; a colour with a real alpha
// replaces them.
const glm::vec4 noColour(-1.0f, -1.0f, -1.0f, -1.0f);
// The expected messages and the texture key spell out this same prefix, so they have to change
// together with it.
const std::string models = "../data/models/";
// Compared with the complete stderr text, so a second message, or a second rejected face reported
// separately, would fail the test.
const char* const wrongFaceMessage =
    "Mesh::loadFromFile: error, while importing file >../data/models/model_quad_face.obj<, wrong face vertex "
    "count. the model must consist of triangles only. it will be broken probably..\n";

struct ExpectedMaterial {
    // The cases below use 1 for a textured material, 2 for a flat colour and 3 for a mirror.
    std::int32_t type;
    float phongExponent;
    // Colour channels as bytes, rounded to nearest: 0.25 * 255 = 63.75 gives 64, and 0.75 * 255 =
    // 191.25 gives 191. Alpha is 0 when the colour comes from a file and not from the argument.
    std::uint8_t r, g, b, a;
};

const MaterialDescription& materialOf(const Mesh& mesh, int vertex) {
    // A negative index turns into a huge size_t, so at() throws for it just as for one past the
    // end. The vertex number itself is not checked and must be below numVertices.
    return DataManager::instance()->materialDescriptions.at(std::size_t(mesh.vertexData[vertex].materialIndex));
}

void expectMaterial(const MaterialDescription& d, const ExpectedMaterial& e) {
    EXPECT_EQ(d.type, e.type);
    EXPECT_FLOAT_EQ(d.phongExponent, e.phongExponent);
    // The cast makes a failure print the channel as a number; gtest would show a bare byte as a
    // character.
    EXPECT_EQ(int(d.diffuseRGBA[0]), e.r);
    EXPECT_EQ(int(d.diffuseRGBA[1]), e.g);
    EXPECT_EQ(int(d.diffuseRGBA[2]), e.b);
    EXPECT_EQ(int(d.diffuseRGBA[3]), e.a);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    // Resumes one character after each hit, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

// Each triangle of the mesh as the set of its corner positions.
std::multiset<std::set<std::tuple<float, float, float>>> trianglesOf(const Mesh& mesh) {
    // The inner set forgets the order of the corners, so winding and starting corner play no part
    // in a comparison. The outer multiset keeps repeats, so a triangle stored twice is noticed.
    std::multiset<std::set<std::tuple<float, float, float>>> triangles;
    for (int t = 0; t < mesh.numElements(); ++t) {
        std::set<std::tuple<float, float, float>> corners;
        for (int k = 0; k < 3; ++k) {
            const glm::vec4& p = mesh.vertexData[mesh.indexData[3 * t + k]].position;
            corners.insert({p.x, p.y, p.z});
        }
        triangles.insert(corners);
    }
    return triangles;
}

void expectIndicesInside(const Mesh& mesh) {
    // numElements() counts triangles, hence three indices for each. A mesh without triangles
    // passes with nothing to check.
    for (int i = 0; i < mesh.numElements() * 3; ++i) EXPECT_LT(int(mesh.indexData[i]), mesh.numVertices);
}

class ModelImportTest : public ModelImportTreeTest {};

}  // namespace

TEST_F(ModelImportTest, AFourSidedFaceIsDroppedAndCounted) {
    Mesh mesh(GL_TRIANGLES);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mesh.loadFromFile(models + "model_quad_face.obj", noColour);
    std::string errors = testing::internal::GetCapturedStderr();
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Mesh::loadFromFile: loading ../data/models/model_quad_face.obj\n");
    EXPECT_EQ(errors, wrongFaceMessage);
    EXPECT_EQ(mesh.numElements(), 2);  // three faces imported, one rejected
    // The rejected quad loses its indices but keeps its vertices: 4 + 3 + 3 = 10.
    EXPECT_EQ(mesh.numVertices, 10);
    // Sizes are in bytes: a triangle takes three 4-byte indices, 12 in all, and a vertex record
    // takes 48. A change to the vertex layout shows up in the next check.
    EXPECT_EQ(mesh.indexDataSize, 2 * 12);
    EXPECT_EQ(mesh.vertexDataSize, 10 * 48);
    expectIndicesInside(mesh);
    using P = std::tuple<float, float, float>;
    EXPECT_EQ(trianglesOf(mesh), (std::multiset<std::set<P>>{{P{1, 0, 0}, P{2, 0, 0}, P{2, 1, 0}},
                                                             {P{0, 0, 0}, P{1, 0, 0}, P{0, 1, 0}}}));
    // The bounding sphere encloses the box (0,0,0)-(2,1,0), the dropped face's vertices included.
    EXPECT_TRUE(mesh.hasBoundingSphere());
    EXPECT_FLOAT_EQ(mesh.boundingSphereCenter().x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.boundingSphereCenter().y, 0.5f);
    // Half the diagonal of the box: the centre is (1, 0.5, 0), and the corner (2, 1, 0) lies
    // sqrt(1 + 0.25) away from it.
    EXPECT_FLOAT_EQ(mesh.boundingSphereRadius(), std::sqrt(1.25f));
    // Kd 0.25 0.5 0.75 and Ns 16, no texture: a flat colour.
    expectMaterial(materialOf(mesh, 0), {2, 16.0f, 64, 128, 191, 0});
    // Must be an ASSERT, because the next checks dereference the pointer.
    ASSERT_NE(mesh.collisionShape(), nullptr);
    // One child shape per kept triangle, so physics does not see the dropped quad either.
    EXPECT_EQ(mesh.collisionShape()->getMeshPart(0)->getNumChildShapes(), 2);
    EXPECT_FLOAT_EQ(mesh.collisionShape()->getMargin(), 0.01f);
}

// Indices of a sub-mesh count from its own first vertex, so merging has to add the number of
// vertices already stored. The third triangle's 0, 1, 2 becomes 6, 7, 8; without the base, all
// three triangles would name the first three vertices.
TEST_F(ModelImportTest, SubMeshesAreMergedWithTheirOwnVertexBase) {
    Mesh mesh(GL_TRIANGLES);
    mesh.loadFromFile(models + "model_two_materials.obj", noColour);

    ASSERT_EQ(mesh.numElements(), 3);
    ASSERT_EQ(mesh.numVertices, 9);
    // Sets, so the order of the corners within a triangle is left open, while the order of the
    // triangles is fixed.
    std::set<unsigned> cornersPerTriangle[3];
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) cornersPerTriangle[t].insert(mesh.indexData[3 * t + k]);
    EXPECT_EQ(cornersPerTriangle[0], (std::set<unsigned>{0, 1, 2}));
    EXPECT_EQ(cornersPerTriangle[1], (std::set<unsigned>{3, 4, 5}));
    EXPECT_EQ(cornersPerTriangle[2], (std::set<unsigned>{6, 7, 8}));
    for (int v = 0; v < 9; ++v) {
        EXPECT_EQ(mesh.vertexData[v].position.w, 1.0f);
        EXPECT_EQ(mesh.vertexData[v].normal.w, 1.0f);
        // Squaring accepts a normal of either direction, z = 1 or z = -1.
        EXPECT_EQ(mesh.vertexData[v].normal.z * mesh.vertexData[v].normal.z, 1.0f);  // faces in the z = 0 plane
    }
    EXPECT_EQ(mesh.vertexData[0].texCoord, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(mesh.vertexData[1].texCoord, glm::vec2(1.0f, 0.0f));
}

TEST_F(ModelImportTest, EqualMaterialsShareOneIndexAcrossModels) {
    Mesh first(GL_TRIANGLES);
    Mesh second(GL_TRIANGLES);
    first.loadFromFile(models + "model_two_materials.obj", noColour);
    second.loadFromFile(models + "model_reuses_material.obj", noColour);

    // Only equality with this index matters; its value depends on which materials were registered
    // earlier in the process.
    int same = first.vertexData[0].materialIndex;
    EXPECT_EQ(first.vertexData[3].materialIndex, same);   // shininess 32 and 32.0004
    EXPECT_NE(first.vertexData[6].materialIndex, same);   // another colour
    EXPECT_EQ(second.vertexData[0].materialIndex, same);  // 32.0002 in the second model
    // EXPECT_FLOAT_EQ tolerates only about 0.00002 near 32, so the shared entry must hold 32
    // itself and not the 32.0004 or 32.0002 of the materials merged into it.
    expectMaterial(materialOf(first, 0), {2, 32.0f, 26, 153, 77, 0});
    expectMaterial(materialOf(first, 6), {2, 32.0f, 230, 153, 77, 0});
}

// A later source overrides only what it sets. In the second case the first material gets type 3
// and green from its own file; the parameter file then changes glow to 4.5 and the colour to
// orange, but the type stays 3.
TEST_F(ModelImportTest, MaterialFilesApplyAfterTheModelAndTheParameterFileLast) {
    struct Case {
        const char* path;
        // Expected materials of the model's three triangles, looked up below through vertices 0, 3
        // and 6.
        ExpectedMaterial ownFile, climbingName, textured;
    };
    const Case cases[] = {
        // Own file: mirror, glow 2, green. The name "../mat_outside" is never read.
        {"model_material_files.obj",
         {3, 2.0f, 0, 255, 0, 0},
         {2, 20.0f, 128, 128, 128, 0},
         {1, 30.0f, 255, 255, 255, 0}},
        // The parameter file sets glow 4.5 and orange, then stops before "type macro".
        {"model_material_files.obj?mat_parameter",
         {3, 4.5f, 255, 128, 0, 0},
         {2, 4.5f, 255, 128, 0, 0},
         {1, 4.5f, 255, 128, 0, 0}},
        // A parameter name that climbs out of the models directory is refused like a missing file.
        {"model_material_files.obj?../mat_outside",
         {3, 2.0f, 0, 255, 0, 0},
         {2, 20.0f, 128, 128, 128, 0},
         {1, 30.0f, 255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Mesh mesh(GL_TRIANGLES);
        mesh.loadFromFile(models + c.path, noColour);
        // Keeps the lookups below inside the vertex array; a failure here leaves the whole test,
        // not just this case.
        ASSERT_EQ(mesh.numVertices, 9);
        expectMaterial(materialOf(mesh, 0), c.ownFile);
        expectMaterial(materialOf(mesh, 3), c.climbingName);
        expectMaterial(materialOf(mesh, 6), c.textured);
    }
}

TEST_F(ModelImportTest, ATexturePathIsResolvedAgainstTheModelsDirectory) {
    Mesh mesh(GL_TRIANGLES);
    testing::internal::CaptureStderr();
    mesh.loadFromFile(models + "model_material_files.obj", noColour);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const MaterialDescription& textured = materialOf(mesh, 6);
    auto& loaded = TextureManager::instance()->textureDescriptions;
    // Has to come before the lookup below, since operator[] would insert an empty description for
    // a missing key and hide the failure.
    ASSERT_EQ(loaded.count("../data/models/model_texture.png"), 1u);
    const TextureDescription& expected = loaded["../data/models/model_texture.png"];
    // Compared with the registry entry because the index depends on the textures loaded before.
    EXPECT_EQ(textured.diffuseTexture.textureIndex, expected.textureIndex);
    EXPECT_EQ(textured.diffuseTexture.textureArrayNo, 1);  // 300 x 200 goes to the 512 class
    EXPECT_EQ(textured.diffuseTexture.width, 512);
    // A flat-colour material keeps an all-zero texture reference.
    const MaterialDescription& flat = materialOf(mesh, 3);
    EXPECT_EQ(flat.diffuseTexture.textureIndex, 0);
    EXPECT_EQ(flat.diffuseTexture.width, 0);
    EXPECT_EQ(flat.normalMapTexture.textureArrayNo, 0);
}

// The argument is applied after the parameter file and wins over its orange, on all three
// materials, the textured one included. Only the colour is replaced: glow 4.5 from the parameter
// file remains. The bytes are the argument times 255, so 0.2 gives 51 and the alpha 0.8 gives 204.
TEST_F(ModelImportTest, AColourArgumentReplacesTheColourWithARealAlpha) {
    Mesh mesh(GL_TRIANGLES);
    mesh.loadFromFile(models + "model_material_files.obj?mat_parameter", glm::vec4(0.2f, 0.4f, 0.6f, 0.8f));
    for (int vertex : {0, 3, 6}) {
        const MaterialDescription& d = materialOf(mesh, vertex);
        EXPECT_EQ(int(d.diffuseRGBA[0]), 51);
        EXPECT_EQ(int(d.diffuseRGBA[1]), 102);
        EXPECT_EQ(int(d.diffuseRGBA[2]), 153);
        EXPECT_EQ(int(d.diffuseRGBA[3]), 204);
        EXPECT_FLOAT_EQ(d.phongExponent, 4.5f);
    }
}

TEST_F(ModelImportTest, OutOfRangeIndicesAreReportedAndNeverAddressOutsideTheVertices) {
    struct Case {
        const char* file;
        // Counts bad corners, not faces: the dropped face of the empty mesh has three corners and
        // gives three messages, while the single 7 in the other file gives one.
        std::size_t messages;
        int vertices, triangles;
        unsigned lastTriangle[3];
    };
    const Case cases[] = {
        // Vertex 7 of three becomes the mesh's first vertex; the face stays.
        {"model_bad_index.assbin", 1, 3, 2, {2, 1, 0}},
        // A mesh without vertices has no valid index: its face is dropped.
        {"model_empty_mesh.assbin", 3, 3, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Mesh mesh(GL_TRIANGLES);
        testing::internal::CaptureStderr();
        mesh.loadFromFile(models + c.file, noColour);
        std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(count(errors, "Mesh::loadFromFile: invalid index detected\n"), c.messages) << errors;
        // Expected once per file, also for the file that holds two meshes.
        EXPECT_EQ(count(errors, "Mesh::loadFromFile: the file >../data/models/" + std::string(c.file) +
                                    "< contains no texture coordinates\n"),
                  1u)
            << errors;
        // This and the next ASSERT protect the pointer arithmetic and the vertex access below.
        ASSERT_EQ(mesh.numVertices, c.vertices);
        ASSERT_EQ(mesh.numElements(), c.triangles);
        expectIndicesInside(mesh);
        // Start of the last triangle: with two triangles it is index 3, where the corners 2, 1, 7
        // were stored as 2, 1, 0.
        const unsigned* last = mesh.indexData + 3 * (c.triangles - 1);
        EXPECT_EQ(std::vector<unsigned>(last, last + 3),
                  std::vector<unsigned>(c.lastTriangle, c.lastTriangle + 3));
        // Missing texture coordinates are stored as zero.
        EXPECT_EQ(mesh.vertexData[2].texCoord, glm::vec2(0.0f, 0.0f));
    }
}

TEST_F(ModelImportTest, AModelWithoutTrianglesLoadsWithoutACollisionShape) {
    // A lone quad: nothing is left to bound, and Bullet cannot bound an empty mesh.
    std::ofstream(tree().models + "/model_only_quad.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    // The temporary stream above is gone by now, which has flushed and closed the file, so the
    // load sees all of it.
    Mesh mesh(GL_TRIANGLES);
    testing::internal::CaptureStderr();
    mesh.loadFromFile(models + "model_only_quad.obj", noColour);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(errors, "wrong face vertex count."), 1u);
    EXPECT_EQ(mesh.numElements(), 0);
    // Null is a regular result for a loaded model, so code using the shape has to check for it.
    EXPECT_EQ(mesh.collisionShape(), nullptr);
    EXPECT_TRUE(mesh.hasBoundingSphere());
}

TEST_F(ModelImportTest, MaterialFilesAreReadOnlyFromInsideTheModelsDirectory) {
    struct Case {
        // An owning string, because the absolute path in the cases is put together at run time.
        std::string name;
        bool applied;
    };
    const Case cases[] = {
        {"mat_own_file", true},
        {"mat_outside", false},  // lies one level up, so it is simply missing here
        {"../mat_outside", false},
        {tree().root + "/data/mat_outside", false},
        {"../models/mat_own_file", false},  // climbs, even though it comes back
        {"", false},
        {"no_such_material", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialDescription d;
        // Both starting values differ from those in mat_own_file (type 3, glow 2), so an applied
        // file and a refused one cannot look alike.
        d.type = MaterialType::FlatColour;
        d.phongExponent = 7.0f;
        testing::internal::CaptureStderr();
        // Called directly on a description, so no model or mesh is needed to try a name.
        Mesh::loadMyMaterialFileParams(&d, c.name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // refusals are silent
        EXPECT_EQ(d.type, c.applied ? 3 : 2);
        EXPECT_FLOAT_EQ(d.phongExponent, c.applied ? 2.0f : 7.0f);
    }
}

TEST_F(ModelImportTest, AModelThatCannotBeImportedEndsTheProgram) {
    // In this style gtest runs the test binary again for the child, which repeats this test from
    // SetUp up to the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, without GL threads
    Mesh mesh(GL_TRIANGLES);
    // The load runs only in the child, so the parent's mesh stays empty. Both the exit code 1 and
    // the message on stderr must match.
    EXPECT_EXIT(mesh.loadFromFile(models + "no_such_model.obj", noColour), testing::ExitedWithCode(1),
                "Mesh::loadFromFile: failed importing file: ");
}
