// The built-in generators: exact counts, bytes, corners, index lists, winding
// and the order in which the random numbers are drawn.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>

#include "assets/FlareVertex.h"
#include "assets/HelperOperations.h"
#include "assets/MeshVertex.h"
#include "support/GlContext.h"

namespace {

// Receives the out parameters of a generator and owns the arrays from then on. The destructor uses
// delete[], so a generator has to allocate with new[]. Do not copy it: a copy would hold the same
// pointers and free them a second time.
struct Generated {
    MeshVertex* vertices = nullptr;
    unsigned* indices = nullptr;
    long vertexBytes = 0, indexBytes = 0;
    int elements = 0, perElement = 0;
    ~Generated() {
        delete[] vertices;
        delete[] indices;
    }
    // The size is kept in bytes, so the skybox's 144 bytes give 36 indices of 4 bytes each.
    std::vector<unsigned> indexList() const { return {indices, indices + indexBytes / long(sizeof(unsigned))}; }
};

// The shared generator's formula, replayed here from the C library directly.
// The generator's draw: rand() / 2^31 in [0, 1) scaled in double, rounded once
// to float, and kept below `high` when the rounding reaches it.
float expectedDraw(float low, float high) {
    const double unit = double(std::rand()) / 2147483648.0;
    const float value = float(double(low) + (double(high) - double(low)) * unit);
    // Rounding to float can reach high although unit stays below 1. For -100 to 100 and rand() at
    // 2^31 - 1 the double is about 100 - 9.3e-8, but floats just below 100 lie about 7.6e-6 apart,
    // so the value becomes 100 and is moved one float down.
    return value == high ? std::nextafter(high, low) : value;
}

glm::vec3 corner(const Generated& g, unsigned index) { return glm::vec3(g.vertices[index].position); }

}  // namespace

TEST(BuiltInGeometry, SkyboxIsACubeOfSide1000WoundCounterClockwiseFromInside) {
    Generated g;
    setupSkyboxGeometry(&g.vertices, &g.vertexBytes, &g.indices, &g.indexBytes, &g.elements, &g.perElement);
    // Eight vertices of 48 bytes make 384, and 12 triangles of three 4-byte indices make 144.
    EXPECT_EQ(g.vertexBytes, 384);
    EXPECT_EQ(g.indexBytes, 144);
    EXPECT_EQ(g.elements, 12);
    EXPECT_EQ(g.perElement, 3);
    const float corners[8][3] = {{500, 500, 500},  {-500, 500, 500},  {-500, 500, -500},  {500, 500, -500},
                                 {500, -500, 500}, {-500, -500, 500}, {-500, -500, -500}, {500, -500, -500}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g.vertices[i].position, glm::vec4(corners[i][0], corners[i][1], corners[i][2], 1)) << i;
        EXPECT_EQ(g.vertices[i].normal, glm::vec4(0, 0, 1, 1)) << i;
        EXPECT_EQ(g.vertices[i].texCoord, glm::vec2(0, 0)) << i;
        EXPECT_EQ(g.vertices[i].materialIndex, 0) << i;
    }
    const std::vector<unsigned> expected = {0, 5, 1, 0, 4, 5, 3, 2, 6, 3, 6, 7, 2, 1, 5, 2, 5, 6,
                                            0, 3, 7, 0, 7, 4, 0, 1, 2, 0, 2, 3, 7, 6, 5, 7, 5, 4};
    EXPECT_EQ(g.indexList(), expected);
    // Seen from the centre, counter-clockwise means the right-handed normal points inwards.
    for (int t = 0; t < 12; ++t) {
        glm::vec3 a = corner(g, g.indices[3 * t]), b = corner(g, g.indices[3 * t + 1]),
                  c = corner(g, g.indices[3 * t + 2]);
        glm::vec3 normal = glm::cross(b - a, c - a);
        // The cube is centred on the origin, so a triangle's centroid points outwards and an
        // inward normal gives a negative dot product. Triangle 0 (corners 0, 5, 1) lies in the
        // plane z = 500 and its normal is (0, 0, -1000000), against a centroid z of 500.
        EXPECT_LT(glm::dot(normal, (a + b + c) / 3.0f), 0.0f) << "triangle " << t;
    }
}

TEST(BuiltInGeometry, QuadCoversDeviceCoordinatesFacingPlusZ) {
    Generated g;
    setupQuadGeometry(&g.vertices, &g.vertexBytes, &g.indices, &g.indexBytes, &g.elements, &g.perElement);
    EXPECT_EQ(g.vertexBytes, 192);
    EXPECT_EQ(g.indexBytes, 24);
    EXPECT_EQ(g.elements, 2);
    EXPECT_EQ(g.perElement, 3);
    // Each row is x, y, u, v. The texture coordinates are (x + 1) / 2 and (y + 1) / 2, so -1 maps
    // to 0 and 1 to 1.
    const float corners[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.vertices[i].position, glm::vec4(corners[i][0], corners[i][1], 0, 1)) << i;
        EXPECT_EQ(g.vertices[i].texCoord, glm::vec2(corners[i][2], corners[i][3])) << i;
        EXPECT_EQ(g.vertices[i].normal, glm::vec4(0, 0, 1, 1)) << i;
        EXPECT_EQ(g.vertices[i].materialIndex, 0) << i;
    }
    EXPECT_EQ(g.indexList(), (std::vector<unsigned>{2, 1, 0, 3, 2, 0}));
    for (int t = 0; t < 2; ++t) {
        glm::vec3 a = corner(g, g.indices[3 * t]), b = corner(g, g.indices[3 * t + 1]),
                  c = corner(g, g.indices[3 * t + 2]);
        // For corners 2, 1, 0 the edges are (-2, 0) and (-2, -2), whose cross product has z = 4:
        // counter-clockwise for a viewer on the +z side.
        EXPECT_GT(glm::cross(b - a, c - a).z, 0.0f) << "triangle " << t;
    }
}

TEST(BuiltInGeometry, SpaceDustDrawsEightNumbersPerPointInAFixedOrder) {
    std::srand(2024);
    Generated g;
    setupSpaceDustGeometry(&g.vertices, &g.vertexBytes, &g.indices, &g.indexBytes, &g.elements, &g.perElement);
    // 20000 points of 48 bytes each, and one 4-byte index per point.
    EXPECT_EQ(g.vertexBytes, 960000);
    EXPECT_EQ(g.indexBytes, 80000);
    EXPECT_EQ(g.elements, 20000);
    EXPECT_EQ(g.perElement, 1);
    for (unsigned i = 0; i < 20000; ++i) ASSERT_EQ(g.indices[i], i);

    // Seeding again with the same value restarts the sequence the generator consumed, so the draws
    // below must meet its numbers one by one.
    std::srand(2024);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MeshVertex& v = g.vertices[i];
        // Declarators in one statement are evaluated left to right, which fixes the order z, y, x.
        // As arguments of a single constructor call the draws would have no guaranteed order. One
        // draw more, less or swapped shifts the values that follow.
        float pz = expectedDraw(-100, 100), py = expectedDraw(-100, 100), px = expectedDraw(-100, 100);
        float nz = expectedDraw(-1, 1), ny = expectedDraw(-1, 1), nx = expectedDraw(-1, 1);
        float tv = expectedDraw(0, 1), tu = expectedDraw(0, 10);
        EXPECT_EQ(v.position, glm::vec4(px, py, pz, 1));
        EXPECT_EQ(v.normal, glm::vec4(nx, ny, nz, 1));
        EXPECT_EQ(v.texCoord, glm::vec2(tu, tv));
        EXPECT_EQ(v.materialIndex, 0);
    }
    // The exact replay covers the first three points; this pass checks the ranges of all 20000,
    // with the upper ends excluded. ASSERT stops at the first bad point instead of printing
    // thousands of failures.
    for (int i = 0; i < 20000; ++i) {
        const MeshVertex& v = g.vertices[i];
        ASSERT_TRUE(v.position.x >= -100 && v.position.x < 100 && v.texCoord.x >= 0 && v.texCoord.x < 10 &&
                    v.texCoord.y >= 0 && v.texCoord.y < 1 && v.position.w == 1 && v.normal.w == 1)
            << i;
    }
}

namespace {
class LensFlareGeometryTest : public GlTest {};
}  // namespace

TEST_F(LensFlareGeometryTest, BuildsTenSpritesInItsOwnVertexArray) {
    std::srand(77);
    GLuint vertexArray = 0;
    int elements = 0, perElement = 0;
    setupLensFlareGeometry(&vertexArray, &elements, &perElement);
    EXPECT_EQ(elements, 10);
    EXPECT_EQ(perElement, 1);
    ASSERT_TRUE(glIsVertexArray(vertexArray));
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // Attribute settings and the element buffer binding belong to the vertex array, so it must be
    // bound before they are queried.
    glBindVertexArray(vertexArray);
    GLint vertexBuffer = 0, indexBuffer = 0, integerType = 0, stride = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &vertexBuffer);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integerType);
    glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &indexBuffer);
    EXPECT_NE(indexBuffer, 0);
    EXPECT_EQ(integerType, GL_TRUE);
    // Three floats of position, one of size, an integer type and four floats of colour: 12 + 4 + 4
    // + 16 = 36 bytes, hence 360 for ten sprites.
    EXPECT_EQ(stride, 36);

    FlareVertex flares[10];
    unsigned indices[10];
    GLint vertexBytes = 0, indexBytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(vertexBuffer));
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &vertexBytes);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof flares, flares);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &indexBytes);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof indices, indices);
    // Unbind only after the index buffer has been read: its binding goes away with the vertex
    // array.
    glBindVertexArray(0);
    EXPECT_EQ(vertexBytes, 360);
    EXPECT_EQ(indexBytes, 40);

    const float sizes[10] = {1.0f, 0.9f, 0.2f, 0.3f, 0.6f, 0.1f, 0.4f, 0.3f, 0.2f, 0.6f};
    const int types[10] = {1, 1, 0, 2, 1, 1, 2, 0, 1, 1};
    std::srand(77);
    // The position is summed step by step and not computed as i * step, because the comparison is
    // exact and the two ways round differently. Nine steps of 2/9 lead from -1 to about 1, which
    // is why the last check after the loop has a tolerance.
    float x = -1.0f;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flares[i].position, glm::vec3(x, 0, 0));
        x += 0.22222222f;
        EXPECT_EQ(flares[i].size, sizes[i]);
        EXPECT_EQ(flares[i].type, types[i]);
        // The colour is drawn backwards, alpha first and red last, and alpha has the narrower
        // range from 0.8 to 1.
        float alpha = expectedDraw(0.8f, 1.0f), blue = expectedDraw(0, 1), green = expectedDraw(0, 1),
              red = expectedDraw(0, 1);
        EXPECT_EQ(flares[i].colour, glm::vec4(red, green, blue, alpha));
        EXPECT_EQ(indices[i], unsigned(i));
    }
    EXPECT_NEAR(flares[9].position.x, 1.0f, 1e-6f);
}
