// Meshes in a real GL context: the upload, the bounding sphere, texture
// filtering, the draw calls per primitive mode and the unbuffered switch.
#include <cstring>
#include <set>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/HelperOperations.h"
#include "assets/Mesh.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "support/GlContext.h"
#include "support/TestFrame.h"
#include "support/RenderTarget.h"

namespace {

using Name = ShaderManager::ShaderName;

// Hands its arrays to the mesh, which owns them from then on.
void fill(Mesh& mesh, const std::vector<MeshVertex>& vertices, const std::vector<unsigned>& indices,
          int perElement) {
    // The vectors passed in are often temporaries, so the mesh gets heap copies of its own.
    MeshVertex* vertexArray = new MeshVertex[vertices.size()];
    std::copy(vertices.begin(), vertices.end(), vertexArray);
    unsigned* indexArray = new unsigned[indices.size()];
    std::copy(indices.begin(), indices.end(), indexArray);
    // Sizes are passed in bytes, followed by the element count: the pyramid's 12 indices at 3 per
    // element make 4 triangles.
    mesh.setupData(vertexArray, long(vertices.size() * sizeof(MeshVertex)), int(vertices.size()), indexArray,
                   long(indices.size() * sizeof(unsigned)), int(indices.size()) / perElement, perElement);
}

MeshVertex vertexAt(float x, float y, float z, glm::vec3 normal = glm::vec3(0, 0, 1), int material = 0) {
    MeshVertex vertex;
    vertex.position = glm::vec4(x, y, z, 1);
    vertex.normal = glm::vec4(normal, 1);
    vertex.materialIndex = material;
    return vertex;
}

ShaderManager* catalogue() { return Application::instance()->shaderManager(); }

// What the tests' frames count, and the unbuffered switch they draw with.
FrameStatistics statistics;
// Goes both to activate() and, through frame(), to draw(). The two must see the same value, since
// one picks the vertex array and the other the source of the vertices.
bool unbufferedSwitch = false;

// Built anew for each draw, so it picks up the switch as it stands at that moment. All frames
// share one statistics object, which keeps adding up.
FrameContext frame() {
    FrameContext context = testFrame(catalogue(), nullptr, nullptr, &statistics);
    context.unbufferedGeometry = unbufferedSwitch;
    return context;
}

// Keeps the unbuffered switch as it was found.
class UnbufferedSwitch {
public:
    // The old value is saved in the initialiser list, before the body overwrites it.
    explicit UnbufferedSwitch(bool on) : saved(unbufferedSwitch) { set(on); }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so the
    // next test finds the switch as it was.
    ~UnbufferedSwitch() { set(saved); }
    void set(bool on) { unbufferedSwitch = on; }

private:
    bool saved;
};

// A running total that is not reset between tests; compare it with a value taken before the draw.
unsigned trianglesDrawn() { return statistics.drawnTriangles; }

GLuint boundVertexArray() {
    // Starts at -1 so that a query that writes nothing cannot pass for vertex array 0.
    GLint name = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &name);
    return GLuint(name);
}

class MeshTest : public GlTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Filling

TEST_F(MeshTest, GeneratorFillUploadsAndKeepsTheClientCopy) {
    Mesh mesh(GL_TRIANGLES);
    mesh.loadFromFunction(setupSkyboxGeometry);
    EXPECT_TRUE(mesh.hasClientData);
    // The generator reports bytes and no vertex count; 384 bytes at 48 per vertex give 8.
    EXPECT_EQ(mesh.numVertices, 8);
    EXPECT_EQ(mesh.vertexDataSize, 384);
    EXPECT_EQ(mesh.indexDataSize, 144);
    EXPECT_EQ(mesh.numElements(), 12);
    EXPECT_EQ(mesh.indicesPerElement, 3);
    EXPECT_FALSE(mesh.hasBoundingSphere());
    EXPECT_EQ(boundVertexArray(), 0u);

    // The vertex array records both buffers, and they hold the client bytes.
    glBindVertexArray(mesh.vertexArray);
    GLint elementBuffer = 0, arrayBuffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(GLuint(elementBuffer), mesh.indexBuffer);
    EXPECT_EQ(GLuint(arrayBuffer), mesh.vertexBuffer);
    std::vector<unsigned char> vertexBytes(384), indexBytes(144);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 384, vertexBytes.data());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 144, indexBytes.data());
    glBindVertexArray(0);
    // The fields fill 44 of the 48 bytes: two four-component vectors of 16, a texture coordinate
    // of 8 and a material index of 4.
    for (int i = 0; i < 8; ++i)  // padding bytes are never written, so compare the fields
        EXPECT_EQ(std::memcmp(&vertexBytes[std::size_t(i) * 48], &mesh.vertexData[i], 44), 0) << i;
    EXPECT_EQ(std::memcmp(indexBytes.data(), mesh.indexData, 144), 0);
}

TEST_F(MeshTest, VertexArrayGeneratorKeepsNoClientData) {
    // This generator has a different signature: it returns a finished vertex array and the counts,
    // so there are no arrays for the mesh to keep.
    Mesh mesh(GL_POINTS);
    mesh.loadFromFunction(setupLensFlareGeometry);
    EXPECT_FALSE(mesh.hasClientData);
    EXPECT_EQ(mesh.vertexData, nullptr);
    EXPECT_EQ(mesh.numElements(), 10);
    EXPECT_EQ(mesh.indicesPerElement, 1);
    EXPECT_TRUE(glIsVertexArray(mesh.vertexArray));
}

// ---------------------------------------------------------------------------
// Bounding sphere

TEST(MeshBoundingSphere, EnclosesTheBoxOfTheVertices) {
    struct Case {
        const char* description;
        std::vector<glm::vec3> positions;
        int count;
        glm::vec3 centre;
        float radius;
    };
    // The centre is the middle of the bounding box and the radius half its diagonal. For (0, 0, 0)
    // and (2, 4, 4) the diagonal is 6 and the radius 3; the box of three has sides of 4, so half
    // of sqrt(48), which is sqrt(12). A count of zero still reads vertex 0, so the array must hold
    // at least one vertex.
    const Case cases[] = {
        {"one vertex", {{3, -2, 5}}, 1, {3, -2, 5}, 0.0f},
        {"count of zero uses vertex 0", {{3, -2, 5}, {100, 100, 100}}, 0, {3, -2, 5}, 0.0f},
        {"two corners", {{0, 0, 0}, {2, 4, 4}}, 2, {1, 2, 2}, 3.0f},
        // Extremes on different vertices: the box is (-1..3, 0..4, -2..2), not the smallest sphere.
        {"box of three", {{-1, 2, 0}, {3, 0, -2}, {1, 4, 2}}, 3, {1, 2, 0}, std::sqrt(12.0f)},
        {"vertices past count ignored", {{0, 0, 0}, {2, 0, 0}, {50, 50, 50}}, 2, {1, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<MeshVertex> vertices;
        for (const glm::vec3& p : c.positions) vertices.push_back(vertexAt(p.x, p.y, p.z));
        Mesh mesh(GL_TRIANGLES);
        // The count is passed apart from the array, which lets the cases hold more vertices than
        // may be looked at.
        mesh.setupBoundingSphere(vertices.data(), c.count);
        EXPECT_EQ(mesh.boundingSphereCenter(), c.centre);
        EXPECT_FLOAT_EQ(mesh.boundingSphereRadius(), c.radius);
        EXPECT_FALSE(mesh.hasBoundingSphere());  // the caller sets it
    }
}

// ---------------------------------------------------------------------------
// Texture filtering

TEST_F(MeshTest, TextureFilteringSetsTheMinificationFilterOfEveryColourMap) {
    struct Case {
        int mode;
        GLint filter;  // 0: unchanged
    };
    // Modes 0 to 5 each select a filter; a value outside that range, negative ones included, must
    // leave the texture as it was.
    const Case cases[] = {{0, GL_NEAREST},
                          {1, GL_LINEAR},
                          {2, GL_NEAREST_MIPMAP_NEAREST},
                          {3, GL_NEAREST_MIPMAP_LINEAR},
                          {4, GL_LINEAR_MIPMAP_NEAREST},
                          {5, GL_LINEAR_MIPMAP_LINEAR},
                          {6, 0},
                          {7, 0},
                          {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GLuint textures[2];
        glGenTextures(2, textures);
        for (GLuint texture : textures) {
            // glGenTextures only reserves names; the first bind creates the texture objects that
            // the mesh will modify.
            glBindTexture(GL_TEXTURE_2D, texture);
            // Known starting values. The minification filter is the expected result for the modes
            // that change nothing, and GL_NEAREST differs from GL's default magnification filter,
            // so a stray write or reset shows.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        Mesh mesh(GL_TRIANGLES);
        mesh.colorMaps = {textures[0], textures[1]};
        mesh.switchTextureFiltering(c.mode);
        // Checked before the loop below binds textures itself: the switch must leave no 2D texture
        // bound.
        GLint binding = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        EXPECT_EQ(binding, 0);
        for (GLuint texture : textures) {
            GLint minification = 0, magnification = 0;
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minification);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnification);
            EXPECT_EQ(minification, c.filter ? c.filter : GL_LINEAR_MIPMAP_NEAREST);
            EXPECT_EQ(magnification, GL_NEAREST);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(2, textures);
    }
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(MeshTest, PointsAreDrawnAsArraysAndNotCountedAsTriangles) {
    RenderTarget target(8, 8, GL_RGBA8);
    // Pixel centres of (1, 1), (4, 2) and (6, 6); the index buffer names vertex 0 only,
    // so an indexed draw would light a single pixel.
    auto centre = [](int pixel) { return (float(pixel) + 0.5f) / 8.0f * 2.0f - 1.0f; };
    Mesh points(GL_POINTS);
    fill(points,
         {vertexAt(centre(1), centre(1), 0), vertexAt(centre(4), centre(2), 0), vertexAt(centre(6), centre(6), 0)},
         {0, 0, 0}, 1);
    catalogue()->activateShader(Name::Default);
    // Taken before the draw because the counter carries over from earlier tests.
    unsigned before = trianglesDrawn();
    points.activate(unbufferedSwitch);
    points.draw(frame(), glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_EQ(trianglesDrawn(), before);

    std::vector<unsigned char> pixels = target.pixels();
    // Holds pixel numbers counted as row * 8 + column, so pixel (4, 2) is 20. A pixel counts as
    // lit when its alpha is not zero, which relies on the target starting with alpha 0.
    std::set<int> lit;
    for (int i = 0; i < 64; ++i)
        if (pixels[std::size_t(i) * 4 + 3] != 0) lit.insert(i);
    EXPECT_EQ(lit, (std::set<int>{1 * 8 + 1, 2 * 8 + 4, 6 * 8 + 6}));
}

TEST_F(MeshTest, EveryTriangleDrawAddsItsTrianglesToTheCounter) {
    RenderTarget target(8, 8, GL_RGBA8);
    Mesh quad(GL_TRIANGLES);
    quad.loadFromFunction(setupQuadGeometry);
    catalogue()->activateShader(Name::Default);
    unsigned before = trianglesDrawn();
    quad.activate(unbufferedSwitch);
    quad.draw(frame(), glm::mat4(1.0f), glm::mat4(1.0f));
    quad.draw(frame(), glm::mat4(1.0f), glm::mat4(1.0f));
    // Two draws of a quad made of two triangles.
    EXPECT_EQ(trianglesDrawn(), before + 4);
    std::vector<unsigned char> pixels = target.pixels();
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255) << "the quad covers the target";
}

namespace {

// A four-sided pyramid seen from its tip; each side ends on a corner with its
// own material, which the flat material input takes from the last vertex.
Mesh* pyramid() {
    // The caller owns the mesh and deletes it. The triangles end on vertices 2, 3, 4 and 1, which
    // gives materials 7, 8, 9 and 6. The tip's material 5 is last in no triangle, so seeing it in
    // a picture would mean that the wrong vertex was used.
    Mesh* mesh = new Mesh(GL_TRIANGLES);
    fill(*mesh,
         {vertexAt(0, 0, -3, glm::normalize(glm::vec3(0, 0, 1)), 5), vertexAt(-1, -1, -4, glm::vec3(-1, 0, 0), 6),
          vertexAt(1, -1, -4, glm::vec3(0, -1, 0), 7), vertexAt(1, 1, -4, glm::vec3(1, 0, 0), 8),
          vertexAt(-1, 1, -4, glm::vec3(0, 1, 0), 9)},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}, 3);
    return mesh;
}

// Draws with the G-buffer program, which shows distance, normal and material
// index of every pixel, so any difference in the streamed attributes shows.
std::vector<GLuint> drawGeometryTexels(Mesh& mesh, bool unbuffered) {
    // Has to come before activate() and frame(), which both read the switch, and puts the old
    // value back on return.
    UnbufferedSwitch mode(unbuffered);
    RenderTarget target(32, 32, GL_RGBA32UI);
    // The program is activated first, as the camera is set on the shader returned here and the
    // draw uses the active program.
    Shader* shader = catalogue()->activateShader(Name::DeferredGeometry);
    Camera camera(60.0f, 0.1f, 100.0f, nullptr);
    shader->setCamera(&camera);
    mesh.activate(unbufferedSwitch);
    // The projection repeats the camera's 60 degrees and its planes at 0.1 and 100; the aspect
    // ratio is 1 because the target is square.
    mesh.draw(frame(), glm::mat4(1.0f), glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f));
    // GL keeps an error until it is asked for, so this also catches one raised by an earlier call.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return target.texels();
}

std::set<GLuint> materialsSeen(const std::vector<GLuint>& texels) {
    std::set<GLuint> seen;
    // Each texel has four components and the material index is the fourth, hence the start at 3
    // and the step of 4. Background texels give 0, so a mesh tested this way should not use
    // material 0.
    for (std::size_t i = 3; i < texels.size(); i += 4) seen.insert(texels[i]);
    return seen;
}

// The G-buffer program reads a material block; a zeroed one is enough here.
class MaterialBlock {
public:
    // Size and binding point are asked from the linked program, so the buffer follows the shader's
    // block when that changes. The object must outlive the draws that read it.
    MaterialBlock() {
        Shader* shader = catalogue()->activateShader(Name::DeferredGeometry);
        GLuint block = glGetProgramResourceIndex(shader->id(), GL_UNIFORM_BLOCK, "Materials");
        GLint size = 0, binding = 0;
        glGetActiveUniformBlockiv(shader->id(), block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        glGetActiveUniformBlockiv(shader->id(), block, GL_UNIFORM_BLOCK_BINDING, &binding);
        std::vector<unsigned char> zeros(std::size_t(size), 0);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferData(GL_UNIFORM_BUFFER, size, zeros.data(), GL_STATIC_DRAW);
        // Attaches the buffer to the binding point the program reads from; filling it alone would
        // not connect it to the block.
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), buffer);
    }
    ~MaterialBlock() { glDeleteBuffers(1, &buffer); }

private:
    GLuint buffer = 0;
};

}  // namespace

TEST_F(MeshTest, UnbufferedSwitchDrawsTheSamePixelsAsTheBuffers) {
    MaterialBlock materials;
    Mesh* mesh = pyramid();
    std::vector<GLuint> buffered = drawGeometryTexels(*mesh, false);
    std::vector<GLuint> unbuffered = drawGeometryTexels(*mesh, true);
    // Material 5 is absent because it belongs to the tip, which ends no triangle.
    EXPECT_EQ(materialsSeen(buffered), (std::set<GLuint>{0, 6, 7, 8, 9}));  // 0: background
    EXPECT_TRUE(buffered == unbuffered) << "the client-copy path must reproduce every texel";
    delete mesh;
}

TEST_F(MeshTest, UnbufferedSwitchDrawsFromTheClientCopy) {
    MaterialBlock materials;
    Mesh* mesh = pyramid();
    // Change only the client copy: the static buffers keep the uploaded materials.
    for (int i = 0; i < mesh->numVertices; ++i) mesh->vertexData[i].materialIndex = 42;
    // The changed copy shows 42 with the switch on, and the buffers still show the uploaded
    // materials with it off. Together the two checks prove that each path reads its own storage.
    EXPECT_EQ(materialsSeen(drawGeometryTexels(*mesh, true)), (std::set<GLuint>{0, 42}));
    EXPECT_EQ(materialsSeen(drawGeometryTexels(*mesh, false)), (std::set<GLuint>{0, 6, 7, 8, 9}));
    delete mesh;
}

TEST_F(MeshTest, AReleasedClientCopyIsReadBackFromTheBuffersWhenTheSwitchDraws) {
    MaterialBlock materials;
    Mesh* mesh = pyramid();
    // Copied now because the release below sets both pointers to null. The 12 indices are four
    // triangles of three.
    const std::vector<MeshVertex> vertices(mesh->vertexData, mesh->vertexData + mesh->numVertices);
    const std::vector<unsigned> indices(mesh->indexData, mesh->indexData + 12);
    const std::vector<GLuint> buffered = drawGeometryTexels(*mesh, false);

    mesh->releaseClientData();
    EXPECT_TRUE(mesh->clientDataReleased());
    EXPECT_EQ(mesh->vertexData, nullptr);
    EXPECT_EQ(mesh->indexData, nullptr);
    EXPECT_TRUE(drawGeometryTexels(*mesh, false) == buffered) << "the buffers never needed the copy";
    // Must be checked before the next draw, which turns the switch on and thereby ends the
    // released state.
    EXPECT_TRUE(mesh->clientDataReleased()) << "a buffered draw reads nothing back";

    EXPECT_TRUE(drawGeometryTexels(*mesh, true) == buffered) << "the switch draws the bytes read back";
    // The data read back stays with the mesh as its client copy again and is not dropped after the
    // draw.
    EXPECT_FALSE(mesh->clientDataReleased());
    ASSERT_NE(mesh->vertexData, nullptr);
    ASSERT_NE(mesh->indexData, nullptr);
    EXPECT_EQ(std::memcmp(mesh->vertexData, vertices.data(), vertices.size() * sizeof(MeshVertex)), 0);
    EXPECT_EQ(std::memcmp(mesh->indexData, indices.data(), indices.size() * sizeof(unsigned)), 0);
    delete mesh;
}

// A mesh with a client copy follows the switch. The lens flare has none to stream from, so it
// keeps using its own vertex array even with the switch on.
TEST_F(MeshTest, ActivationFollowsTheSwitchForMeshesWithAClientCopy) {
    Mesh quad(GL_TRIANGLES);
    quad.loadFromFunction(setupQuadGeometry);
    Mesh flare(GL_POINTS);
    flare.loadFromFunction(setupLensFlareGeometry);
    {
        UnbufferedSwitch off(false);
        EXPECT_TRUE(quad.useBufferedGeometry(unbufferedSwitch));
        quad.activate(unbufferedSwitch);
        EXPECT_EQ(boundVertexArray(), quad.vertexArray);
    }
    {
        UnbufferedSwitch on(true);
        EXPECT_FALSE(quad.useBufferedGeometry(unbufferedSwitch));
        quad.activate(unbufferedSwitch);
        // Never vertex array 0: a core profile cannot draw with it.
        EXPECT_NE(boundVertexArray(), 0u);
        // The streamed path needs a vertex array of its own: using the mesh's would overwrite the
        // attribute setup that buffered draws depend on.
        EXPECT_NE(boundVertexArray(), quad.vertexArray);
        EXPECT_TRUE(flare.useBufferedGeometry(unbufferedSwitch));
        flare.activate(unbufferedSwitch);
        EXPECT_EQ(boundVertexArray(), flare.vertexArray);
    }
    glBindVertexArray(0);
}

TEST_F(MeshTest, DrawHandsTheTexturesToTheActiveShader) {
    GLuint textures[3];
    glGenTextures(3, textures);
    for (GLuint texture : textures) {
        // Binding each name once creates the texture; unbinding it at once means that a texture
        // found on a unit later was put there by the draw.
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    RenderTarget target(4, 4, GL_RGBA8);
    Mesh flare(GL_POINTS);
    flare.loadFromFunction(setupLensFlareGeometry);
    // Assigned as third, first, second, while the loop below expects textures[i] on unit i. The
    // order of assignment must therefore not decide which unit a texture gets.
    flare.colorMaps = {textures[2], textures[0], textures[1]};
    // Must be active before the draw, which sets the sampler uniforms on it.
    Shader* shader = catalogue()->activateShader(Name::LensFlare);
    flare.activate(unbufferedSwitch);
    flare.draw(frame(), glm::mat4(1.0f), glm::mat4(1.0f));
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), textures[i]) << i;
        // If the program has no such uniform, the location is -1, the query writes nothing and
        // unit stays -1, so the comparison fails.
        GLint unit = -1;
        std::string uniform = "colorMap" + std::to_string(i);
        glGetUniformiv(shader->id(), glGetUniformLocation(shader->id(), uniform.c_str()), &unit);
        EXPECT_EQ(unit, i);
    }
    // The loop leaves unit 2 active; later tests that bind textures expect unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glDeleteTextures(3, textures);
}

// ---------------------------------------------------------------------------
// Material runs

// The runs follow the index buffer and take each triangle's material from its
// last vertex, which the flat material input of the G-buffer program reads.
TEST_F(MeshTest, MaterialRunsFollowTheIndexBufferAndTheLastVertexOfEachTriangle) {
    struct Case {
        const char* what;
        unsigned primitive;
        std::vector<int> vertexMaterials;
        std::vector<unsigned> indices;
        std::vector<std::vector<int>> runs;  // first triangle, count, material
    };
    // In the second case the triangles end on vertices 2, 0 and 3, so their materials are 3, 1 and
    // 4 and each forms a run. In the third they end on 2, 5, 4, 2 and 0, giving 7, 9, 9, 7, 7:
    // neighbours merge, but the later 7s do not join the first run. Index 99 lies past the three
    // vertices and yields -1, which also splits the runs around it.
    const Case cases[] = {
        {"one material", GL_TRIANGLES, {4, 4, 4, 4}, {0, 1, 2, 0, 2, 3}, {{0, 2, 4}}},
        {"the last vertex decides",
         GL_TRIANGLES,
         {1, 2, 3, 4},
         {0, 1, 2, 2, 3, 0, 1, 0, 3},
         {{0, 1, 3}, {1, 1, 1}, {2, 1, 4}}},
        {"a material met again starts a new run",
         GL_TRIANGLES,
         {7, 7, 7, 9, 9, 9},
         {0, 1, 2, 3, 4, 5, 5, 3, 4, 0, 1, 2, 2, 1, 0},
         {{0, 1, 7}, {1, 2, 9}, {3, 2, 7}}},
        {"an index past the vertices has no material",
         GL_TRIANGLES,
         {2, 2, 2},
         {0, 1, 2, 0, 1, 99, 0, 1, 2},
         {{0, 1, 2}, {1, 1, -1}, {2, 1, 2}}},
        {"lines have none", GL_LINES, {1, 1}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MeshVertex> vertices;
        for (int material : c.vertexMaterials) vertices.push_back(vertexAt(0, 0, 0, glm::vec3(0, 0, 1), material));
        Mesh mesh(c.primitive);
        // Three indices per triangle and two per line, so that the element count is right for both
        // kinds.
        fill(mesh, vertices, c.indices, c.primitive == GL_TRIANGLES ? 3 : 2);
        std::vector<std::vector<int>> runs;
        // Each run is turned into a plain list of integers, which can be compared as a whole and
        // printed on failure.
        for (const MaterialRun& run : mesh.materialRuns())
            runs.push_back({run.firstTriangle, run.triangleCount, run.material});
        EXPECT_EQ(runs, c.runs);
    }
}
