// The shader catalogue in a real GL context: lazy building, the active program,
// reloading, and the contract of every program's files (inputs, outputs and
// what the G-buffer, shadow-map and dust programs write).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "support/GlContext.h"
#include "support/TestFrame.h"
#include "support/RenderTarget.h"
#include "app/Application.h"
#include "assets/HelperOperations.h"
#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"

namespace {

using Name = ShaderManager::ShaderName;

// Asks the application singleton again on each call, so a test holds no manager pointer of its
// own. Neither pointer is checked for null, so the application and its shader manager have to
// exist before a test body runs.
ShaderManager* catalogue() { return Application::instance()->shaderManager(); }

// A mesh of the built-in quad whose vertices all carry one material index.
Mesh* quadWithMaterial(int materialIndex) {
    // The geometry function fills these through their addresses: the two arrays, their sizes in
    // bytes and the element counts that setupData needs.
    MeshVertex* vertices = nullptr;
    unsigned* indices = nullptr;
    long vertexBytes = 0, indexBytes = 0;
    int elements = 0, perElement = 0;
    setupQuadGeometry(&vertices, &vertexBytes, &indices, &indexBytes, &elements, &perElement);
    // The vertices must be changed before setupData receives them. The bound of 4 is the quad's
    // vertex count and has to agree with the count passed two lines below.
    for (int i = 0; i < 4; ++i) vertices[i].materialIndex = materialIndex;
    Mesh* mesh = new Mesh(GL_TRIANGLES);
    mesh->setupData(vertices, vertexBytes, 4, indices, indexBytes, elements, perElement);
    // The mesh comes from new and belongs to the caller, so both tests that use it delete it at
    // their end.
    return mesh;
}

float wordAsFloat(GLuint word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

class ShaderManagerTest : public GlTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Building and activation

TEST_F(ShaderManagerTest, EveryCatalogueProgramLinksWithItsDeclaredInterface) {
    struct Input {
        const char* name;
        GLint location;
    };
    struct Case {
        Name name;
        std::vector<Input> inputs;
        // GL type of the output vFragColor. The two programs with an unsigned vector here are the
        // ones that later tests render into a GL_RGBA32UI target.
        GLenum outputType;
    };
    // Each row fixes the attribute locations that the vertex layouts rely on. ShadowMap declares a
    // four-component output although its test renders into GL_RG32F, which keeps just the first
    // two channels.
    const Case cases[] = {
        {Name::Default, {{"vertexPosition", 0}, {"vertexNormal", 1}}, GL_FLOAT_VEC4},
        {Name::DeferredGeometry,
         {{"vertexPosition", 0}, {"vertexNormal", 1}, {"vertexTexCoords", 2}, {"vertexMaterialId", 3}},
         GL_UNSIGNED_INT_VEC4},
        {Name::DeferredSkyBox, {{"vertexPosition", 0}}, GL_UNSIGNED_INT_VEC4},
        {Name::SpaceDust,
         {{"vertexPosition", 0}, {"vertexNormal", 1}, {"vertexTexCoords", 2}, {"vertexMaterialId", 3}},
         GL_FLOAT_VEC4},
        {Name::LensFlare, {{"vertexPosition", 0}, {"flareSize", 1}, {"flareType", 2}}, GL_FLOAT_VEC4},
        {Name::PostProcessBloom, {{"vertexPosition", 0}}, GL_FLOAT_VEC4},
        {Name::ShadowMap, {{"vertexPosition", 0}}, GL_FLOAT_VEC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(int(c.name)));
        Shader* shader = catalogue()->activateShader(c.name);
        // This has to stop the test, because the shader is dereferenced from here on.
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(catalogue()->activeShader(), shader);
        GLint linked = GL_FALSE, current = 0;
        glGetProgramiv(shader->id(), GL_LINK_STATUS, &linked);
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(linked, GL_TRUE);
        EXPECT_EQ(GLuint(current), shader->id());
        for (const Input& input : c.inputs)
            EXPECT_EQ(glGetAttribLocation(shader->id(), input.name), input.location) << input.name;
        // The program resource interface is used because it reports the type of an output as well
        // as its location; glGetFragDataLocation would give the location alone.
        GLuint output = glGetProgramResourceIndex(shader->id(), GL_PROGRAM_OUTPUT, "vFragColor");
        ASSERT_NE(output, GL_INVALID_INDEX);
        const GLenum properties[] = {GL_TYPE, GL_LOCATION};
        // The location starts at -1 so that a query which writes nothing cannot pass the check for
        // location 0.
        GLint values[2] = {0, -1};
        // The results arrive in the order of the properties array, so values[0] is the type and
        // values[1] the location.
        glGetProgramResourceiv(shader->id(), GL_PROGRAM_OUTPUT, output, 2, properties, 2, nullptr, values);
        EXPECT_EQ(GLenum(values[0]), c.outputType);
        EXPECT_EQ(values[1], 0);
        // Read once per round, so an error raised by this activation or these queries is reported
        // under this program's trace.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ShaderManagerTest, BuildsEachProgramOnceAndActivatesTheLatest) {
    Shader* shadow = catalogue()->activateShader(Name::ShadowMap);
    // The GL name is kept besides the pointer, because an unchanged Shader object could still have
    // been given a new program.
    GLuint shadowProgram = shadow->id();
    // Switching to another program in between means the second ShadowMap request has to make the
    // old program current again, not just leave it in place.
    Shader* fallback = catalogue()->activateShader(Name::Default);
    EXPECT_EQ(catalogue()->activeShader(), fallback);
    EXPECT_EQ(catalogue()->activateShader(Name::ShadowMap), shadow);
    EXPECT_EQ(shadow->id(), shadowProgram);
    EXPECT_EQ(catalogue()->activeShader(), shadow);
    GLint current = 0;
    // GL is asked directly, since the manager's own idea of the active shader could differ from
    // what the context uses.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), shadowProgram);
}

TEST_F(ShaderManagerTest, ReloadDropsEveryProgramAndRebuildsOnDemand) {
    // The number is copied instead of the Shader pointer, because the reload drops the program and
    // the old object is not to be used after that.
    GLuint oldProgram = catalogue()->activateShader(Name::PostProcessBloom)->id();
    testing::internal::CaptureStdout();
    catalogue()->reloadAllShaders();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reloaded all Shaders.\n");
    EXPECT_EQ(catalogue()->activeShader(), nullptr);
    // GL still reports a deleted program as a program while it is current. A false result
    // therefore shows that the reload also took it out of use.
    EXPECT_FALSE(glIsProgram(oldProgram));

    // The new name is not compared with oldProgram, because GL may hand out a freed name again.
    Shader* rebuilt = catalogue()->activateShader(Name::PostProcessBloom);
    EXPECT_TRUE(glIsProgram(rebuilt->id()));
    EXPECT_EQ(catalogue()->activeShader(), rebuilt);
}

TEST_F(ShaderManagerTest, AbsentGeometryFileIsNotReportedAndTheProgramWorks) {
    testing::internal::CaptureStdout();
    // Earlier activations may already have built the default program, and then nothing would be
    // read or compiled below. Dropping all programs first makes the build happen while stderr is
    // captured. The reload message on stdout is swallowed.
    catalogue()->reloadAllShaders();
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    Shader* shader = catalogue()->activateShader(Name::Default);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no catalogue shader compiles a geometry stage";
    EXPECT_TRUE(glIsProgram(shader->id()));
    // The second activation finds the program already built, and it must be just as quiet.
    testing::internal::CaptureStderr();
    catalogue()->activateShader(Name::Default);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------
// What the programs write

TEST_F(ShaderManagerTest, ShadowMapWritesTheMomentsOfTheLightClipW) {
    RenderTarget target(15, 15, GL_RG32F);  // odd size: the middle pixel sits on the view axis
    // A framebuffer that is not complete would make the pixel checks below meaningless, so the
    // test ends here in that case.
    ASSERT_TRUE(target.complete());
    Mesh* quad = quadWithMaterial(0);
    // A tilted plane through (0, 0, -5): w varies over the image and is 5 in the middle.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)) *
                      glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 1, 0)) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(10.0f));
    // There is no view matrix, so the eye is at the origin looking down -z. For a glm perspective
    // matrix clip w equals -z, which makes it 5 at the point (0, 0, -5).
    glm::mat4 viewProjection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    catalogue()->activateShader(Name::ShadowMap);
    quad->activate(false);
    quad->draw(testFrame(catalogue()), model, viewProjection);

    std::vector<float> moments = target.moments();
    // Two floats per pixel: row 7, column 7 of the 15 by 15 image begins at (7 * 15 + 7) * 2 =
    // 224.
    const float* middle = &moments[std::size_t((7 * 15 + 7) * 2)];
    EXPECT_NEAR(middle[0], 5.0f, 1e-4f);
    EXPECT_NEAR(middle[1], 25.0f, 1e-3f);
    float smallest = 1e9f, largest = 0.0f;
    for (std::size_t i = 0; i < moments.size(); i += 2) {
        // The second channel must be the square of the first at each pixel. The tolerance grows
        // with the value: at w = 5 the square is 25 and may be off by 0.0025.
        EXPECT_NEAR(moments[i + 1], moments[i] * moments[i], 1e-4f * moments[i + 1]);
        smallest = std::min(smallest, moments[i]);
        largest = std::max(largest, moments[i]);
    }
    // With the plane turned by 30 degrees, w runs from about 3.8 at one side of the image to about
    // 7.3 at the other. Both limits are thus met with room to spare, while a constant w of 5 would
    // fail them.
    EXPECT_LT(smallest, 4.5f);
    EXPECT_GT(largest, 5.5f);
    delete quad;
}

TEST_F(ShaderManagerTest, DeferredGeometryWritesTheGeometryTexel) {
    // The texel is four raw 32-bit words, so the target has an unsigned integer format and nothing
    // is normalised or blended on the way.
    RenderTarget target(15, 15, GL_RGBA32UI);
    ASSERT_TRUE(target.complete());
    Shader* shader = catalogue()->activateShader(Name::DeferredGeometry);

    // Material 3: flat colour (255, 128, 0). The block layout is whatever GL reports.
    GLuint program = shader->id();
    GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, "Materials");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint blockSize = 0, binding = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    // Zero-filled, so the members and materials that are not stored below read as zero.
    std::vector<unsigned char> blockData(std::size_t(blockSize), 0);
    // Writes one word at offset + material * stride inside the block. With a stride of 16, for
    // instance, material 3 lies 48 bytes after the member's start. The ASSERT in here returns from
    // the lambda only; the test itself carries on.
    auto store = [&](const char* member, int material, GLuint word) {
        GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, member);
        ASSERT_NE(index, GL_INVALID_INDEX) << member;
        GLint offset = 0, stride = 0;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
        std::memcpy(&blockData[std::size_t(offset + material * stride)], &word, 4);
    };
    // Red sits in the lowest byte: 0xFF is 255, 0x80 is 128 and the third byte is blue with 0.
    store("Materials.diffuseRGBA", 3, 0x000080FFu);
    store("Materials.types", 3, 2u);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, blockSize, blockData.data(), GL_STATIC_DRAW);
    // The block reads from the indexed binding point that GL reported, so binding the buffer to
    // GL_UNIFORM_BUFFER alone would not feed it.
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), buffer);

    Camera camera(60.0f, 0.1f, 100.0f, nullptr);  // at the origin
    shader->setCamera(&camera);
    // The index must name the material filled in above; another one would read the zeroed entries.
    Mesh* quad = quadWithMaterial(3);
    quad->activate(false);
    quad->draw(
        testFrame(catalogue()),
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)) * glm::scale(glm::mat4(1.0f), glm::vec3(10.0f)),
        glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f));

    std::vector<GLuint> texels = target.texels();
    // Four words per texel, so the middle pixel begins at (7 * 15 + 7) * 4 = 448. The words are
    // distance, packed normal, albedo and material index.
    const GLuint* middle = &texels[std::size_t((7 * 15 + 7) * 4)];
    EXPECT_NEAR(wordAsFloat(middle[0]), 5.0f, 1e-4f);  // distance, not window depth
    // A component of 1.0 becomes the signed byte 127, or 0x7F, and z occupies bits 16 to 23.
    EXPECT_EQ(middle[1], 0x007F0000u);                 // normal (0, 0, 1) as signed bytes
    EXPECT_EQ(middle[2], 0x000080FFu);                 // albedo bytes r, g, b
    EXPECT_EQ(middle[3], 3u);                          // material index
    const GLuint* corner = &texels[0];
    // The quad faces the eye, so clip w is 5 all over it. The straight line to the point seen by
    // pixel 0 is about 6.29 long, so this check tells true distance from clip w.
    EXPECT_GT(wordAsFloat(corner[0]), 5.0f);  // farther off the axis
    delete quad;
    glDeleteBuffers(1, &buffer);
}

TEST_F(ShaderManagerTest, MaterialBlockHoldsElevenMembersOfOneCapacity) {
    // One member per 32-bit word of the material record, in record order.
    const char* const members[] = {"Materials.diffuseTextures.textureIndex",
                                   "Materials.diffuseTextures.width",
                                   "Materials.diffuseTextures.height",
                                   "Materials.diffuseTextures.textureArrayNo",
                                   "Materials.normalMapTextures.textureIndex",
                                   "Materials.normalMapTextures.width",
                                   "Materials.normalMapTextures.height",
                                   "Materials.normalMapTextures.textureArrayNo",
                                   "Materials.diffuseRGBA",
                                   "Materials.phongExponents",
                                   "Materials.types"};
    // Runs parallel to the members array, entry for entry. Both must be changed together, along
    // with the loop bound of 11.
    const GLenum elementTypes[] = {GL_INT, GL_INT, GL_INT,          GL_INT,   GL_INT, GL_INT,
                                   GL_INT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_INT};
    GLuint program = catalogue()->activateShader(Name::DeferredGeometry)->id();
    // Starting at -1 lets the first member sit at offset 0 and still pass the check for rising
    // offsets.
    GLint firstBlock = -2, previousOffset = -1;
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(members[i]);
        GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, members[i]);
        ASSERT_NE(index, GL_INVALID_INDEX);
        GLint type = 0, size = 0, block = -1, offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_SIZE, &size);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(GLenum(type), elementTypes[i]);
        EXPECT_EQ(size, 100);  // the device side holds at most 100 materials
        if (i == 0) firstBlock = block;
        // The first member's block serves as the reference, so the test does not depend on which
        // index GL gave it. Rising offsets then pin the member order without fixing the exact
        // layout.
        EXPECT_EQ(block, firstBlock);
        EXPECT_GT(offset, previousOffset);
        previousOffset = offset;
    }
}

TEST_F(ShaderManagerTest, DeferredSkyBoxWritesSkyTexelsWithANormal) {
    RenderTarget target(15, 15, GL_RGBA32UI);
    ASSERT_TRUE(target.complete());
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // One red texel on each face gives the same colour in any direction, so the albedo can be
    // checked on all pixels and not just in the middle.
    const unsigned char red[4] = {255, 0, 0, 255};
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    Mesh skybox(GL_TRIANGLES);
    skybox.loadFromFunction(setupSkyboxGeometry);
    skybox.setCubeTextureHandle(cube);
    catalogue()->activateShader(Name::DeferredSkyBox);
    skybox.activate(false);
    skybox.draw(testFrame(catalogue()), glm::mat4(1.0f),
                glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 2000.0f));

    std::vector<GLuint> texels = target.texels();
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        // Sky texels carry 1000000 in the word where geometry has its material index. With at most
        // 100 materials on the device, the two cannot be confused.
        EXPECT_EQ(texels[i + 3], 1000000u);
        EXPECT_EQ(texels[i + 2], 0x000000FFu);
        // The normal changes with the view direction, so it is only required to be present here;
        // its exact value is checked for the middle pixel.
        EXPECT_NE(texels[i + 1], 0u);
    }
    const GLuint* middle = &texels[std::size_t((7 * 15 + 7) * 4)];
    EXPECT_EQ(middle[1], 0x007F0000u);  // looking down -z, the sky faces back along +z
    glDeleteTextures(1, &cube);
}

TEST_F(ShaderManagerTest, SpaceDustAdvancesItsPointsAsMeshVertices) {
    // Three points for three cases: ordinary drift, crossing the wall of the box, and running out
    // of life.
    MeshVertex input[3];
    input[0].position = glm::vec4(1, 2, 3, 1);
    input[0].normal = glm::vec4(1, 0, -1, 1);
    // For dust the texture coordinates are particle state. The x part is passed through unchanged,
    // and y is the share of life already spent, here 0.25.
    input[0].texCoord = glm::vec2(4.0f, 0.25f);
    input[0].materialIndex = 7;
    input[1].position = glm::vec4(99.9f, 0, 0, 1);  // drifts across the box wall
    input[1].normal = glm::vec4(1, 0, 0, 1);
    input[1].texCoord = glm::vec2(1.0f, 0.5f);
    input[2].position = glm::vec4(0, 0, 0, 1);  // at the end of its life
    input[2].normal = glm::vec4(0, 1, 0, 1);
    input[2].texCoord = glm::vec2(2.0f, 0.95f);

    GLuint vertexArray = 0, buffers[2] = {0, 0};
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(2, buffers);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof input, input, GL_STATIC_DRAW);
    // The output buffer has the same size as the input, one record per point, and stays bound to
    // this target so that it can be read back at the end.
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[1]);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, sizeof input, nullptr, GL_DYNAMIC_COPY);

    Shader* shader = catalogue()->activateShader(Name::SpaceDust);
    shader->setMode(2);
    shader->setTime(0.49f);  // a tenth of a life of 4.9 seconds
    // The pointers refer to whatever is bound to GL_ARRAY_BUFFER at this moment, so buffers[0] has
    // to be bound already.
    Shader::setupVertexAttribPointers();
    // Interleaved capture writes to indexed binding point 0, and the buffer must be attached there
    // before feedback begins.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[1]);
    shader->enableVertexAttribArrays();
    // Just the captured vertices matter, so the points are discarded before rasterisation and no
    // framebuffer is touched.
    glEnable(GL_RASTERIZER_DISCARD);
    // The primitive mode has to match the mode of the draw call, otherwise GL rejects the draw.
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, 3);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    shader->disableVertexAttribArrays();

    MeshVertex output[3];
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, sizeof output, output);
    // The step is 0.245 per unit of the normal, which serves as an unnormalised direction. Point 0
    // with direction (1, 0, -1) moves from x = 1 to 1.245 and from z = 3 to 2.755.
    const float step = 0.5f * 0.49f;  // drift speed x time
    EXPECT_NEAR(output[0].position.x, 1 + step, 1e-5f);
    EXPECT_NEAR(output[0].position.y, 2, 1e-5f);
    EXPECT_NEAR(output[0].position.z, 3 - step, 1e-5f);
    // The direction's own w is 1, so moving all four components would give 1.245 here.
    EXPECT_EQ(output[0].position.w, 1.0f);
    EXPECT_EQ(output[0].normal, input[0].normal);
    EXPECT_EQ(output[0].texCoord.x, 4.0f);
    // A tenth of a life is added to the spent share: 0.25 + 0.1.
    EXPECT_NEAR(output[0].texCoord.y, 0.35f, 1e-5f);
    EXPECT_EQ(output[0].materialIndex, 7);

    // 99.9 + 0.245 is 100.145, past the wall at 100, so the point re-enters on the far side, one
    // box width of 200 lower, at -99.855.
    EXPECT_NEAR(output[1].position.x, 99.9f + step - 200.0f, 1e-3f);

    // 0.95 + 0.1 passes 1, and the new life keeps the excess of 0.05.
    EXPECT_NEAR(output[2].texCoord.y, 0.05f, 1e-5f);  // respawned with a fresh life
    // The test does not predict where the point respawns, so it checks only that each coordinate
    // lies in the box, with the upper bound excluded.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GE(output[2].position[axis], -100.0f);
        EXPECT_LT(output[2].position[axis], 100.0f);
    }

    glBindVertexArray(0);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vertexArray);
}
