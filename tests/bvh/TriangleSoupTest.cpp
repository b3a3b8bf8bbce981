/*
 * Checks how a triangle soup gathers meshes: placement of positions and normals, growth of the
 * bounds, renumbering of indices, choice of materials and which meshes yield triangles. The tests
 * share one small quad whose corners, normals and materials are picked so that a wrong rule gives
 * a different number. Results are compared exactly, which works because the coordinates are small
 * whole numbers.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "BvhTestScenes.h"
#include "SceneTestObject.h"

namespace {

// One quad: vertices 0..3, triangles (0, 1, 2) and (0, 2, 3), each vertex
// with its own material so the first-vertex rule is visible.
std::unique_ptr<Mesh> quadMesh(unsigned primitive = GL_TRIANGLES) {
    auto mesh = std::make_unique<Mesh>(primitive);
    mesh->numVertices = 4;
    mesh->vertexData = new MeshVertex[4];
    const glm::vec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int v = 0; v < 4; ++v) {
        mesh->vertexData[v].position = glm::vec4(corners[v], 1.0f);
        // With w = 1 a full 4x4 transform would shift the normal: the translation by (5, 0, -2)
        // would give (5, 0, -1) instead of (0, 0, 1).
        mesh->vertexData[v].normal = glm::vec4(0, 0, 1, 1);
        mesh->vertexData[v].texCoord = glm::vec2(corners[v]);
        mesh->vertexData[v].materialIndex = 10 + v;
    }
    // The second triangle starts at vertex 2, so its first-vertex material is 12.
    mesh->indexData = new unsigned[6]{0, 1, 2, 2, 3, 0};
    // The count is in primitives, not indices: two triangles or four points.
    mesh->setNumElements(primitive == GL_TRIANGLES ? 2 : 4);
    mesh->hasClientData = true;
    return mesh;
}

TEST(TriangleSoup, StartsEmptyWithInvertedBounds) {
    TriangleSoup soup;
    // With inverted bounds the first point replaces both ends in a plain min and max, with no
    // special case for an empty soup.
    EXPECT_EQ(soup.boundsMin, glm::vec3(FLT_MAX));
    EXPECT_EQ(soup.boundsMax, glm::vec3(-FLT_MAX));
    EXPECT_EQ(soup.triangleCount(), 0);
    EXPECT_EQ(soup.hash(), 0u);
}

TEST(TriangleSoup, ATranslationMovesPositionsAndBoundsButNotNormals) {
    auto mesh = quadMesh();
    TriangleSoup soup;
    soup.addMesh(mesh.get(), glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, -2)));
    ASSERT_EQ(soup.vertexCount(), 4);
    EXPECT_EQ(soup.positions[2], glm::vec3(6, 1, -2));
    EXPECT_EQ(soup.boundsMin, glm::vec3(5, 0, -2));
    EXPECT_EQ(soup.boundsMax, glm::vec3(6, 1, -2));
    for (const glm::vec3& normal : soup.normals) EXPECT_EQ(normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(soup.texCoords[2], glm::vec2(1, 1));
}

TEST(TriangleSoup, NormalsTakeTheUpperThreeByThreePartUnnormalised) {
    auto mesh = quadMesh();
    TriangleSoup soup;
    soup.addMesh(mesh.get(), glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, 3)));
    // Normalising would give 1 here, and the inverse transpose 1/3; only the plain matrix product
    // gives 3.
    EXPECT_EQ(soup.normals[0], glm::vec3(0, 0, 3));
}

TEST(TriangleSoup, TheSecondMeshIsNumberedAfterTheFirstsVertices) {
    auto mesh = quadMesh();
    TriangleSoup soup;
    soup.addMesh(mesh.get(), glm::mat4(1.0f));
    soup.addMesh(mesh.get(), glm::mat4(1.0f));
    ASSERT_EQ(soup.triangleCount(), 4);
    EXPECT_EQ(soup.vertexIndices[0], glm::ivec3(0, 1, 2));
    EXPECT_EQ(soup.vertexIndices[1], glm::ivec3(2, 3, 0));
    // The first mesh brought four vertices, so the second one's indices are raised by 4: (0, 1, 2)
    // becomes (4, 5, 6).
    EXPECT_EQ(soup.vertexIndices[2], glm::ivec3(4, 5, 6));
    EXPECT_EQ(soup.vertexIndices[3], glm::ivec3(6, 7, 4));
    // Each triangle carries its first vertex's material.
    EXPECT_EQ(soup.triangleMaterials, (std::vector<int32_t>{10, 12, 10, 12}));
}

TEST(TriangleSoup, MeshesOfOtherModesOrWithoutClientDataAddNoTriangles) {
    auto points = quadMesh(GL_POINTS);
    TriangleSoup soup;
    soup.addMesh(points.get(), glm::mat4(1.0f));
    EXPECT_EQ(soup.triangleCount(), 0);
    EXPECT_EQ(soup.vertexCount(), 4);  // vertices are kept all the same

    Mesh vaoOnly(GL_TRIANGLES);
    // A mesh can claim elements while holding no client arrays; the count alone must not lead to
    // reading them.
    vaoOnly.setNumElements(12);
    soup.addMesh(&vaoOnly, glm::mat4(1.0f));
    EXPECT_EQ(soup.triangleCount(), 0);
    EXPECT_EQ(soup.vertexCount(), 4);
}

}  // namespace
