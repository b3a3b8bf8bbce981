// The two G-buffer programs in a real GL context: the material block, and the
// texels they write, decoded as the compute renderer decodes them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <FreeImage.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "assets/DataManager.h"
#include "assets/MeshVertex.h"
#include "assets/TextureManager.h"
#include "gl/DeferredGeometryShader.h"
#include "gl/DeferredSkyBoxShader.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {

// Swaps the registry's list for the test's own and restores it afterwards.
class RegistryContents {
public:
    // The current list is copied in the initialiser, before the body overwrites it. The object
    // must stay in scope until loadMaterials has run, since that is when the test's list is
    // needed.
    explicit RegistryContents(const std::vector<MaterialDescription>& materials)
        : saved(DataManager::instance()->materialDescriptions) {
        DataManager::instance()->materialDescriptions = materials;
    }
    // Running in the destructor means the list is put back even when a failed ASSERT returns early
    // from the test.
    ~RegistryContents() { DataManager::instance()->materialDescriptions = saved; }

private:
    std::vector<MaterialDescription> saved;
};

// Only the type, three colour bytes and the exponent are set here; tests that need the fourth
// colour byte or a texture fill it in afterwards.
MaterialDescription material(std::int32_t type, std::uint8_t r, std::uint8_t g, std::uint8_t b, float phong) {
    MaterialDescription d;
    d.type = type;
    d.diffuseRGBA[0] = r;
    d.diffuseRGBA[1] = g;
    d.diffuseRGBA[2] = b;
    d.phongExponent = phong;
    return d;
}

// Views a material as the eleven 32-bit words that the uniform block stores. The struct must not
// exceed 44 bytes, the size of the vector. Copying the bytes keeps floats and packed colours as
// raw bit patterns, so they can be compared exactly.
std::vector<std::uint32_t> wordsOf(const MaterialDescription& d) {
    std::vector<std::uint32_t> words(11);
    std::memcpy(words.data(), &d, sizeof(d));
    return words;
}

class DeferredShadersTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        workDir.reset(new TempWorkDir());
    }
    void TearDown() override { workDir.reset(); }

    // Builds the geometry program as the shader catalogue does.
    static DeferredGeometryShader* geometryShader() {
        // The caller owns the returned object, and the tests put it straight into a unique_ptr.
        // Attributes and uniforms are chosen before assemble, and use leaves the program current,
        // which the later glUniform3f calls depend on.
        auto* shader = new DeferredGeometryShader();
        shader->setVertexAttributes(VertexAttribute::Position | VertexAttribute::Normal |
                                    VertexAttribute::TexCoords | VertexAttribute::MaterialId);
        shader->setUniforms(Uniform::ModelMatrix | Uniform::NormalMatrix | Uniform::ModelViewProjection |
                            Uniform::ColorMaps | Uniform::CubeMap);
        shader->assemble();
        shader->use();
        return shader;
    }

    // The block's bytes as GL holds them.
    static std::vector<std::uint32_t> blockWords(const DeferredGeometryShader& shader, std::size_t bytes) {
        // The size is given in bytes and should be a multiple of 4, as any remainder is dropped by
        // the division.
        std::vector<std::uint32_t> words(bytes / 4);
        // This changes only the general uniform buffer binding; the indexed binding points that
        // shaders read from are left alone.
        glBindBuffer(GL_UNIFORM_BUFFER, shader.materialsUniformBuffer);
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), words.data());
        return words;
    }

    // Holds the files a test writes, such as albedo.png, until TearDown.
    std::unique_ptr<TempWorkDir> workDir;
};

// std140 as declared in DeferredGeometryShader.frag: eleven arrays of 100
// scalars, each element on its own 16 bytes, one array after the other.
const std::size_t capacity = 100;
const std::size_t arrayStride = 16;
// 100 elements of 16 bytes make 1600 bytes, so member i starts at i * 1600 and element j of it
// lies 16 * j bytes further on.
const std::size_t memberBytes = capacity * arrayStride;
// 11 * 1600 = 17600 bytes, the size loadMaterials is expected to print.
const std::size_t blockBytes = 11 * memberBytes;

}  // namespace

// ---------------------------------------------------------------------------
// The material block

TEST_F(DeferredShadersTest, EveryMaterialWordLandsAtItsMembersOffsetPlusStride) {
    // The two materials differ in their values, so a word that lands in the wrong member or in the
    // other material's element shows up as a mismatch.
    MaterialDescription first = material(MaterialType::Textured, 10, 20, 30, 16.5f);
    first.diffuseTexture = TextureDescription{3, 512, 512, 1};
    first.diffuseRGBA[3] = 40;
    MaterialDescription second = material(MaterialType::Glowing, 250, 128, 0, 4.5f);
    second.normalMapTexture = TextureDescription{-7, 2048, 1024, 3};
    RegistryContents registry({first, second});
    std::unique_ptr<DeferredGeometryShader> shader(geometryShader());

    // The streams are captured separately because the size report belongs on stdout, while stderr
    // must stay empty when the materials fit.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    shader->loadMaterials();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "uniform block data size=17600 binding=0\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_NE(shader->materialsUniformBuffer, 0u);
    GLint bound = 0;
    // Queries indexed binding point 0, the one named in the printed line, to show that the buffer
    // is attached where the block reads it.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
    EXPECT_EQ(GLuint(bound), shader->materialsUniformBuffer);
    std::vector<std::uint32_t> block = blockWords(*shader, blockBytes);
    const std::vector<std::uint32_t> expected[2] = {wordsOf(first), wordsOf(second)};
    // The offsets are in bytes and the vector holds words, hence the division by 4. Word 2 of
    // material 1 is at (2 * 1600 + 16) / 4 = 804.
    for (std::size_t j = 0; j < 2; ++j)
        for (std::size_t i = 0; i < 11; ++i)
            EXPECT_EQ(block[(i * memberBytes + j * arrayStride) / 4], expected[j][i])
                << "material " << j << ", word " << i;
    // Gaps and unused elements stay zero.
    EXPECT_EQ(block[(10 * memberBytes + 2 * arrayStride) / 4], 0u);
    // Word 4001 is the first padding word after element 0 of the last member. The check before it
    // reads word 4008, the element of a third material that does not exist.
    EXPECT_EQ(block[(10 * memberBytes) / 4 + 1], 0u);
}

TEST_F(DeferredShadersTest, ABlockOfAHundredHoldsTheFirstHundredMaterialsAndSaysSoOnce) {
    struct Case {
        std::size_t materials;
        const char* message;
    };
    // 100 materials fill the block exactly and must produce no message; 101 is the smallest count
    // that overflows it.
    const Case cases[] = {
        {100, ""},
        {101,
         "DeferredGeometryShader::loadMaterials: not enough space in shader uniforms. increase array size in "
         "DeferredGeometryShader.frag\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materials);
        std::vector<MaterialDescription> materials;
        for (std::size_t j = 0; j < c.materials; ++j) {
            // The exponent is the material's index and the texture index is one more, so a stored
            // element tells which material it came from. If material 100 spilled over, its 101
            // would stand where the next member's width of 256 is expected.
            MaterialDescription d = material(MaterialType::FlatColour, 1, 2, 3, float(j));
            d.diffuseTexture = TextureDescription{int(j) + 1, 256, 256, 0};
            materials.push_back(d);
        }
        RegistryContents registry(materials);
        std::unique_ptr<DeferredGeometryShader> shader(geometryShader());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        shader->loadMaterials();
        // The text is not needed here, but the capture has to be ended: googletest allows one
        // stdout capture at a time, and the next pass starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);

        std::vector<std::uint32_t> block = blockWords(*shader, blockBytes);
        float lastPhong = 0.0f;
        // Member 9 holds the exponent, so the last element is word (14400 + 1584) / 4 = 3996. Its
        // bits are copied into a float, because converting the integer would give a different
        // number.
        std::memcpy(&lastPhong, &block[(9 * memberBytes + 99 * arrayStride) / 4], 4);
        EXPECT_EQ(lastPhong, 99.0f);
        // Word 396 is element 99 of the first member, and 99 + 1 gives 100.
        EXPECT_EQ(block[(99 * arrayStride) / 4], 100u);  // textureIndex of material 99
        // Material 100 would have overwritten the next member's first element.
        EXPECT_EQ(block[memberBytes / 4], 256u);
    }
}

// ---------------------------------------------------------------------------
// G-buffer texels

namespace {

// A 4 x 4 RGBA32UI target, like the G-buffer's colour texture.
class GeometryTarget {
public:
    static const int side = 4;
    // Leaves its framebuffer bound and the viewport set to 4 x 4, so whatever is drawn after
    // construction lands in this texture. Binding another framebuffer in between would redirect
    // both the drawing and the later reads.
    GeometryTarget() {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32UI, side, side);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        GLenum buffers[] = {GL_COLOR_ATTACHMENT0};
        glDrawBuffers(1, buffers);
        glViewport(0, 0, side, side);
        GLuint clear[4] = {0, 0, 0, 0};
        // An integer colour buffer needs the unsigned form of the clear; the result of glClear is
        // undefined for it.
        glClearBufferuiv(GL_COLOR, 0, clear);
    }
    // The default framebuffer is bound first, then the framebuffer is deleted before the texture
    // attached to it.
    ~GeometryTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    // Checks whichever framebuffer is currently bound, so it answers for this target only while
    // the target is still bound.
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    // Reads the whole image again on every call and returns a pointer into the member array, so
    // the next call overwrites what an earlier pointer shows. Row 0 is the bottom row, as in GL.
    // Integer textures must be read with GL_RGBA_INTEGER.
    std::uint32_t* texel(int x, int y) {
        glReadPixels(0, 0, side, side, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels);
        return texels[y][x];
    }

private:
    GLuint texture = 0;
    GLuint framebuffer = 0;
    // Indexed by row, then column, then channel, matching the order in which glReadPixels writes
    // rows. At 16 bytes per pixel the rows need no alignment padding.
    std::uint32_t texels[side][side][4] = {};
};

// A quad covering the viewport in the z = 0 plane, drawn from a vertex buffer.
void drawQuad(Shader& shader, glm::vec3 normal, int materialIndex) {
    MeshVertex vertices[4];
    // The corners run round the quad in order, which the triangle fan needs to cover it with two
    // triangles.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int v = 0; v < 4; ++v) {
        vertices[v].position = glm::vec4(corners[v][0], corners[v][1], 0.0f, 1.0f);
        vertices[v].normal = glm::vec4(normal, 1.0f);
        // Maps corner coordinates from -1..1 to 0..1, so the texture spans the quad exactly once.
        vertices[v].texCoord = glm::vec2(0.5f * (corners[v][0] + 1.0f), 0.5f * (corners[v][1] + 1.0f));
        vertices[v].materialIndex = materialIndex;
    }
    GLuint vertexArray = 0, buffer = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    // The vertex array and the buffer must both be bound by now, since attribute pointers are
    // recorded in the current vertex array and refer to the buffer bound at that moment.
    Shader::setupVertexAttribPointers();
    shader.enableVertexAttribArrays();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    shader.disableVertexAttribArrays();
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
}

// The first word of a texel holds the bits of a float, so they are copied unchanged and not
// converted as a number.
float distanceOf(const std::uint32_t* texel) {
    float distance = 0.0f;
    std::memcpy(&distance, &texel[0], 4);
    return distance;
}

// Byte 0 is the lowest. The cast to int8_t restores the sign: a stored 0xB4 is 180 unsigned and
// comes back as 180 - 256 = -76.
int signedByte(std::uint32_t word, int byte) { return int(std::int8_t((word >> (8 * byte)) & 0xFFu)); }
int unsignedByte(std::uint32_t word, int byte) { return int((word >> (8 * byte)) & 0xFFu); }

}  // namespace

TEST_F(DeferredShadersTest, GeometryTexelsHoldDistanceNormalAlbedoAndMaterial) {
    // A textured material samples its layer; every other type shows its diffuse colour.
    std::string texturePath = workDir->path() + "/albedo.png";
    {
        // Every pixel gets the same colour, so the sampled value does not depend on the texture
        // coordinate or on filtering.
        FIBITMAP* image = FreeImage_Allocate(64, 64, 32);
        RGBQUAD colour{};
        colour.rgbRed = 20;
        colour.rgbGreen = 40;
        colour.rgbBlue = 60;
        colour.rgbReserved = 255;
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x) FreeImage_SetPixelColor(image, x, y, &colour);
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, image, texturePath.c_str(), 0));
        FreeImage_Unload(image);
    }
    // The diffuse colour here differs from the image's 20, 40, 60 on purpose: a shader that
    // ignored the texture would produce 200, 100, 50 and fail.
    MaterialDescription textured = material(MaterialType::Textured, 200, 100, 50, 1.0f);
    // The texture description must be filled in before the registry copies the material below, and
    // the upload and binding must come before the first draw.
    textured.diffuseTexture = TextureManager::instance()->loadTexture(texturePath);
    TextureManager::instance()->openGlUpload();
    TextureManager::instance()->bindTextures();
    // A material's position in this list is its index, which the vertices carry and the texel's
    // last word must return.
    RegistryContents registry({material(MaterialType::FlatColour, 200, 100, 50, 1.0f), textured,
                               material(MaterialType::Glowing, 7, 8, 9, 3.0f),
                               material(MaterialType::Mirror, 255, 0, 128, 1.0f)});
    std::unique_ptr<DeferredGeometryShader> shader(geometryShader());
    testing::internal::CaptureStdout();
    shader->loadMaterials();
    testing::internal::GetCapturedStdout();

    // The quad lies at z = -2 in the world and fills the view; the camera sits at the origin.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
    // The two matrices multiply to the identity, so the corners stay at the edges of the view
    // while the world position keeps z = -2.
    shader->setModelViewProjectionMatrix(model, glm::inverse(model));
    glUniform3f(glGetUniformLocation(shader->id(), "cameraPosition"), 0.0f, 0.0f, 0.0f);

    struct Case {
        int materialIndex;
        int r, g, b;
    };
    const Case cases[] = {{0, 200, 100, 50}, {1, 20, 40, 60}, {2, 7, 8, 9}, {3, 255, 0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialIndex);
        // A fresh target, cleared to zero, is made for each case, so texels from an earlier draw
        // cannot satisfy the checks.
        GeometryTarget target;
        ASSERT_TRUE(target.complete());
        // The normal has unit length (0.2304 + 0.36 + 0.4096 = 1), and its components differ in
        // size and sign, which exposes swapped or unsigned channels.
        drawQuad(*shader, glm::vec3(0.48f, -0.6f, 0.64f), c.materialIndex);
        // Pixel (1, 1) of 4 x 4 is centred at (-0.25, -0.25) in normalised device coordinates.
        const std::uint32_t* texel = target.texel(1, 1);
        // The world position is (-0.25, -0.25, -2), so the squared distance is 0.0625 + 0.0625 + 4
        // = 4.125 and the distance about 2.031. The tolerance is a thousandth of that.
        EXPECT_NEAR(distanceOf(texel), std::sqrt(0.125f + 4.0f), 1e-3f * 2.031f);
        EXPECT_EQ(signedByte(texel[1], 0), 61);   // 0.48 * 127 = 60.96
        EXPECT_EQ(signedByte(texel[1], 1), -76);  // -0.6 * 127 = -76.2
        EXPECT_EQ(signedByte(texel[1], 2), 81);   // 0.64 * 127 = 81.28
        EXPECT_EQ(unsignedByte(texel[2], 0), c.r);
        EXPECT_EQ(unsignedByte(texel[2], 1), c.g);
        EXPECT_EQ(unsignedByte(texel[2], 2), c.b);
        EXPECT_EQ(texel[3], std::uint32_t(c.materialIndex));
    }
}

TEST_F(DeferredShadersTest, NormalsStayPerpendicularToScaledSurfaces) {
    RegistryContents registry({material(MaterialType::FlatColour, 1, 2, 3, 1.0f)});
    std::unique_ptr<DeferredGeometryShader> shader(geometryShader());
    testing::internal::CaptureStdout();
    shader->loadMaterials();
    testing::internal::GetCapturedStdout();
    // Stretched twice along x, a surface with normal (1, 1, 0) tilts towards y: (0.5, 1, 0) normalised.
    glm::mat4 model =
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f)), glm::vec3(2.0f, 1.0f, 1.0f));
    // The inverse cancels the stretch in the view but not in the world. A normal multiplied by the
    // model matrix itself would become (2, 1, 0) and give the bytes 114 and 57, the reverse of
    // those expected below.
    shader->setModelViewProjectionMatrix(model, glm::inverse(model));
    glUniform3f(glGetUniformLocation(shader->id(), "cameraPosition"), 0.0f, 0.0f, 0.0f);
    GeometryTarget target;
    ASSERT_TRUE(target.complete());
    drawQuad(*shader, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)), 0);
    const std::uint32_t* texel = target.texel(1, 1);
    EXPECT_EQ(signedByte(texel[1], 0), 57);   // 0.4472 * 127 = 56.8
    EXPECT_EQ(signedByte(texel[1], 1), 114);  // 0.8944 * 127 = 113.6
    EXPECT_EQ(signedByte(texel[1], 2), 0);
    // The stretch doubles x to -0.5, which contributes 0.25; y stays at -0.25 and contributes
    // 0.0625, for a distance of about 2.077.
    EXPECT_NEAR(distanceOf(texel), std::sqrt(0.25f + 0.0625f + 4.0f), 1e-3f * 2.077f);
}

TEST_F(DeferredShadersTest, SkyTexelsCarryTheSkyMaterialAndANonZeroNormal) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    const std::uint8_t colour[4] = {90, 120, 150, 255};
    // All six faces share one colour, so the test does not depend on which face a view direction
    // hits.
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     colour);
    // The default minifying filter expects mipmaps. With only level 0 present the texture would be
    // incomplete, so a filter without mipmaps is required.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    DeferredSkyBoxShader shader;
    shader.setVertexAttributes(VertexAttribute::Position);
    shader.setUniforms(Uniform::ModelViewProjection | Uniform::CubeMap);
    shader.assemble();
    shader.use();
    shader.setModelViewProjectionMatrix(glm::mat4(1.0f), glm::mat4(1.0f));
    shader.setCubeMapSampler(int(cube));

    GeometryTarget target;
    ASSERT_TRUE(target.complete());
    // The shader was given only the position attribute, so the normal and material index 0 passed
    // here are not its inputs; the values checked below must come from the shader itself.
    drawQuad(shader, glm::vec3(0.0f, 0.0f, 1.0f), 0);
    // Checks two opposite corners, (0, 0) and (3, 3), to show that the sky covers the target from
    // end to end.
    for (int pixel : {0, 3}) {
        const std::uint32_t* texel = target.texel(pixel, pixel);
        EXPECT_EQ(texel[3], 1000000u);
        // Only the three low bytes hold the normal, so the mask keeps a value in the top byte from
        // satisfying the check.
        EXPECT_NE(texel[1] & 0x00FFFFFFu, 0u);
        EXPECT_EQ(unsignedByte(texel[2], 0), 90);
        EXPECT_EQ(unsignedByte(texel[2], 1), 120);
        EXPECT_EQ(unsignedByte(texel[2], 2), 150);
        EXPECT_GT(distanceOf(texel), 0.0f);
    }
    glDeleteTextures(1, &cube);
}
