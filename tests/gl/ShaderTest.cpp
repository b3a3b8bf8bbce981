// Shader programs in a real GL context: source rules, locations, gated setters,
// texture units, per-use uniforms, attribute layouts and the fatal paths.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "support/GlContext.h"
#include "assets/FlareVertex.h"
#include "assets/MeshVertex.h"
#include "gl/Shader.h"
#include "scene/Camera.h"

namespace fs = std::filesystem;

namespace {

// A shader whose sources are given in code; exposes what the tests inspect.
class ProbeShader : public Shader {
public:
    // Passes false to the base class so that no stage files are read, then puts the given texts in
    // place. The bits have to be set before assemble(), which binds locations and declares
    // varyings from them.
    ProbeShader(const std::string& name, const std::string& vertex, const std::string& fragment,
                unsigned attributes = 0, unsigned uniformBits = 0, unsigned capabilityBits = 0,
                const std::string& geometry = "")
        : Shader(name, false) {
        vertexSource = vertex;
        fragmentSource = fragment;
        geometrySource = geometry;
        setVertexAttributes(attributes);
        setUniforms(uniformBits);
        setCapabilities(capabilityBits);
    }
    using Shader::createPipelineShader;
    // Returns a reference so that a test can plant a program name that assemble() did not produce.
    GLuint& program() { return programId; }
    const std::string& source(GLenum stage) const {
        return stage == GL_VERTEX_SHADER     ? vertexSource
               : stage == GL_FRAGMENT_SHADER ? fragmentSource
                                             : geometrySource;
    }
};

const char* const passThroughVertex = R"(#version 440 core
in vec4 vertexPosition;
void main(void) { gl_Position = vertexPosition; }
)";

const char* const whiteFragment = R"(#version 440 core
out vec4 vFragColor;
void main(void) { vFragColor = vec4(1.0); }
)";

// Declares every non-sampler uniform of the location table and keeps it active.
const char* const allScalarsVertex = R"(#version 440 core
in vec4 vertexPosition;
uniform mat4 modelMatrix;
uniform mat3 normalMatrix;
uniform mat4 modelViewProjectionMatrix;
uniform vec3 cameraPosition;
uniform int framebufferWidth;
uniform int framebufferHeight;
uniform float time;
uniform float timeBetweenGeneratingVertices;
uniform float particleOldAge;
uniform vec4 randomNumber;
uniform int shaderModeSwitch;
uniform vec4 flareColor;
out vec4 vSum;
void main(void) {
    vSum = modelMatrix * vertexPosition + vec4(normalMatrix * vertexPosition.xyz, 0.0) + randomNumber
         + flareColor + vec4(cameraPosition, time + timeBetweenGeneratingVertices + particleOldAge)
         + vec4(float(framebufferWidth + framebufferHeight + shaderModeSwitch));
    gl_Position = modelViewProjectionMatrix * vertexPosition;
}
)";

// Reading vSum keeps the vertex shader's sum in use. If the output were ignored, the linker could
// drop the uniforms behind it, and their locations would come back as -1.
const char* const sumFragment = R"(#version 440 core
in vec4 vSum;
out vec4 vFragColor;
void main(void) { vFragColor = vSum; }
)";

// The filler of -12345 stays in place when the query fails, so a missing uniform shows up as a
// wrong value and not as a plausible zero. GL writes all components of the uniform, so count must
// not be smaller than that.
std::vector<float> uniformFloats(GLuint program, const char* name, int count) {
    std::vector<float> values(std::size_t(count), -12345.0f);
    glGetUniformfv(program, glGetUniformLocation(program, name), values.data());
    return values;
}

int uniformInt(GLuint program, const char* name) {
    // The same kind of filler as in uniformFloats, for the same reason.
    GLint value = -12345;
    glGetUniformiv(program, glGetUniformLocation(program, name), &value);
    return value;
}

// Texture bindings are kept per unit and can be queried for the active unit. The unit is therefore
// switched for the query and put back afterwards, so that looking does not change the state under
// test.
GLuint boundTexture(GLenum unit, GLenum bindingQuery) {
    GLint previous = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(unit);
    GLint name = 0;
    glGetIntegerv(bindingQuery, &name);
    glActiveTexture(GLenum(previous));
    return GLuint(name);
}

// The cases of a test share one context, so a texture left over from one case could satisfy or
// spoil the checks of the next. Unit 0 is active again on return.
void unbindUnits(int count) {
    for (int unit = 0; unit < count; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

// The first binding also fixes the texture's type, so a name made here can later be bound to the
// same target only. The caller deletes the names.
std::vector<GLuint> makeTextures(GLenum target, int count) {
    std::vector<GLuint> names(static_cast<std::size_t>(count));
    glGenTextures(count, names.data());
    for (GLuint name : names) {
        glBindTexture(target, name);  // a name only becomes a texture once bound
        glBindTexture(target, 0);
    }
    return names;
}

// glm stores matrices column by column, the order in which glGetUniformfv returns them, so the two
// lists can be compared directly.
std::vector<float> matrixValues(const glm::mat4& m) { return {glm::value_ptr(m), glm::value_ptr(m) + 16}; }
std::vector<float> matrixValues(const glm::mat3& m) { return {glm::value_ptr(m), glm::value_ptr(m) + 9}; }

// A working directory of its own whose "../data/shader/" holds only the files
// a test writes (plus the packing file every shader reads).
class ScratchShaderDirectory {
public:
    // Changes the working directory of the whole process until the object is destroyed, so it must
    // be created before the first shader that is to read from it.
    ScratchShaderDirectory() {
        previous = fs::current_path();
        // The process id keeps test processes running side by side apart, and the counter does the
        // same for several directories within one process.
        root = fs::temp_directory_path() /
               ("pyrelle-shader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(root / "data" / "shader");
        fs::create_directories(root / "work");
        // Copied before the working directory changes, so that a relative data path would still
        // resolve.
        fs::copy_file(fs::path(PYRELLE_DATA_DIR) / "shader" / "veltraPack.glsl",
                      root / "data" / "shader" / "veltraPack.glsl");
        // "work" lies beside "data", which makes "../data/shader/" lead to the scratch files.
        fs::current_path(root / "work");
    }
    // Leaves the directory before deleting it. The overloads that take an error code are used
    // because an exception escaping a destructor would end the process.
    ~ScratchShaderDirectory() {
        std::error_code ignored;
        fs::current_path(previous, ignored);
        fs::remove_all(root, ignored);
    }
    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the file is complete before a shader reads it.
    void write(const std::string& fileName, const std::string& text) const {
        std::ofstream(root / "data" / "shader" / fileName, std::ios::binary) << text;
    }

private:
    static inline int counter = 0;
    fs::path previous;
    fs::path root;
};

class ShaderTest : public GlTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Sources

TEST_F(ShaderTest, SourceOfFourCharactersIsAbsentAndFiveAreCompiled) {
    ProbeShader shader("probe", passThroughVertex, whiteFragment);
    testing::internal::CaptureStderr();
    // An absent stage is signalled by 0xFFFFFFFF and not by 0, and nothing is printed for it.
    GLuint absent = shader.createPipelineShader(GL_VERTEX_SHADER, "abcd", "probe.vertex");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(absent, 0xFFFFFFFFu);

    testing::internal::CaptureStderr();
    // "abcde" is long enough to reach the compiler but is not GLSL. The failure is reported, yet a
    // real shader object comes back, and the test has to delete it.
    GLuint compiled = shader.createPipelineShader(GL_VERTEX_SHADER, "abcde", "probe.vertex");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(glIsShader(compiled));
    // rfind with position 0 tests for a prefix. The compiler's log follows it and differs between
    // drivers, so it is left out of the comparison.
    EXPECT_EQ(errors.rfind("Shader failed to compile (probe.vertex)\nShader compile:\n", 0), 0u) << errors;
    glDeleteShader(compiled);
}

TEST_F(ShaderTest, AbsentGeometryStageStillLinks) {
    // The geometry capability asks for the stage, but a 4-character source counts as absent.
    ProbeShader shader("probe", passThroughVertex, whiteFragment, VertexAttribute::Position, 0,
                       Capability::GeometryShader, "    ");
    testing::internal::CaptureStderr();
    shader.assemble();
    // Silence alone would not prove much; the link status below shows that the other two stages
    // still form a working program.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    GLint linked = GL_FALSE;
    glGetProgramiv(shader.id(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
}

TEST_F(ShaderTest, ReadsEachLineWithANewlineAndReportsMissingFiles) {
    ScratchShaderDirectory directory;
    // The two files cover both sides of the newline rule: a last line without one gains it, while
    // a file that already ends with one gets no extra.
    directory.write("probe.vert", "line one\nline two");  // no newline after the last line
    directory.write("probe.frag", "\n\nfragment\n");
    testing::internal::CaptureStderr();
    // Constructed with no files requested, so the reads below are the ones under test. The packing
    // file is present and adds nothing to stderr.
    ProbeShader shader("probe", "", "");
    EXPECT_EQ(shader.readFile("probe.vert"), "line one\nline two\n");
    EXPECT_EQ(shader.readFile("probe.frag"), "\n\nfragment\n");
    // A missing file yields an empty text and one message, and the process goes on.
    EXPECT_EQ(shader.readFile("probe.geom"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shader failed to read file probe.geom\n");
}

TEST_F(ShaderTest, ConstructionReadsAllThreeStagesAndThePackingFile) {
    ScratchShaderDirectory directory;
    directory.write("probe.vert", passThroughVertex);
    directory.write("probe.frag", whiteFragment);
    testing::internal::CaptureStderr();
    // The true argument makes the constructor look for the stage files; probe.geom is missing on
    // purpose.
    Shader shader("probe", true);
    shader.setVertexAttributes(VertexAttribute::Position);
    shader.assemble();  // the absent geometry stage is never compiled
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an optional stage's file is looked for quietly";
    EXPECT_TRUE(glIsProgram(shader.id()));

    testing::internal::CaptureStderr();
    Shader withGeometry("probe", true);
    withGeometry.setVertexAttributes(VertexAttribute::Position);
    withGeometry.setCapabilities(Capability::GeometryShader);
    withGeometry.assemble();
    // Compared as a prefix, because further output may follow once the stage has no source.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Shader failed to read file probe.geom\n", 0), 0u)
        << "a shader that compiles the stage needs the file";

    // With false no stage file is looked for, so a name without files passes silently.
    testing::internal::CaptureStderr();
    Shader withoutFiles("nothing", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ShaderTest, MissingPackingFileIsReportedByEveryShader) {
    ScratchShaderDirectory directory;
    // The path is relative to the scratch working directory, so this removes the copy and not the
    // real file.
    fs::remove("../data/shader/veltraPack.glsl");
    testing::internal::CaptureStderr();
    // No stage files are requested here either, which leaves the missing packing file as the
    // single cause of a message.
    Shader shader("nothing", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shader failed to read file veltraPack.glsl\n");
}

// ---------------------------------------------------------------------------
// Linking and attribute bindings

TEST_F(ShaderTest, BindsAttributeLocationsByTheSetBits) {
    // The inputs have no layout qualifiers, so their locations come from the bindings made before
    // linking. Each input also feeds an output, because an unused one could be removed and would
    // then report -1.
    const char* vertex = R"(#version 440 core
in vec4 vertexPosition;
in vec4 vertexNormal;
in vec2 vertexTexCoords;
in int vertexMaterialId;
out vec4 vSum;
void main(void) {
    vSum = vertexNormal + vec4(vertexTexCoords, float(vertexMaterialId), 0.0);
    gl_Position = vertexPosition;
}
)";
    ProbeShader shader("probe", vertex, sumFragment,
                       VertexAttribute::Position | VertexAttribute::Normal | VertexAttribute::TexCoords |
                           VertexAttribute::MaterialId);
    shader.assemble();
    EXPECT_EQ(glGetAttribLocation(shader.id(), "vertexPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "vertexNormal"), 1);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "vertexTexCoords"), 2);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "vertexMaterialId"), 3);
}

TEST_F(ShaderTest, LensFlareLayoutReplacesTheAttributeBits) {
    // flareColor is a vertex input here, unlike in allScalarsVertex, where the same name is a
    // uniform.
    const char* vertex = R"(#version 440 core
in vec4 vertexPosition;
in float flareSize;
in int flareType;
in vec4 flareColor;
out vec4 vSum;
void main(void) {
    vSum = flareColor * flareSize * float(flareType);
    gl_Position = vertexPosition;
}
)";
    // The mesh bits would bind "vertexNormal" to 1; the flare layout wins.
    ProbeShader shader("probe", vertex, sumFragment, VertexAttribute::Normal, 0, Capability::LensFlare);
    shader.assemble();
    EXPECT_EQ(glGetAttribLocation(shader.id(), "vertexPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "flareSize"), 1);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "flareType"), 2);
    EXPECT_EQ(glGetAttribLocation(shader.id(), "flareColor"), 3);
}

TEST_F(ShaderTest, TransformFeedbackDeclaresTheFiveInterleavedVaryings) {
    // The output names must match the declared varyings letter for letter; GL refuses to link a
    // program when a named varying does not exist.
    const char* vertex = R"(#version 440 core
in vec4 vertexPosition;
out vec4 transformFeedbackPosition;
out vec4 transformFeedbackNormal;
out vec2 transformFeedbackTextcoord;
flat out int transformFeedbackMaterialIndex;
out float padding;
void main(void) {
    transformFeedbackPosition = vertexPosition;
    transformFeedbackNormal = vec4(0.0);
    transformFeedbackTextcoord = vec2(0.0);
    transformFeedbackMaterialIndex = 0;
    padding = 0.0;
    gl_Position = vertexPosition;
}
)";
    ProbeShader shader("probe", vertex, whiteFragment, VertexAttribute::Position, 0,
                       Capability::TransformFeedback);
    shader.assemble();
    GLint count = 0, mode = 0;
    glGetProgramiv(shader.id(), GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
    glGetProgramiv(shader.id(), GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(mode, GL_INTERLEAVED_ATTRIBS);
    GLint stride = 0;
    // The query takes its list of properties by pointer, so the single constant needs a variable.
    GLenum strideProperty = GL_TRANSFORM_FEEDBACK_BUFFER_STRIDE;
    glGetProgramResourceiv(shader.id(), GL_TRANSFORM_FEEDBACK_BUFFER, 0, 1, &strideProperty, 1, nullptr, &stride);
    // The captured record is 4 + 4 + 2 + 1 + 1 = 12 components of 4 bytes, 48 bytes in all. This
    // equality is what lets the feedback output be read or drawn again as MeshVertex records.
    EXPECT_EQ(stride, GLint(sizeof(MeshVertex)));
}

TEST_F(ShaderTest, LinkFailureEndsTheProcessWithTheMessage) {
    // This style runs the test binary again for the child process instead of going on after a bare
    // fork, which matters because a GL driver may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* description;
        const char* fragment;
        // This is a regular expression, which is why the parentheses are escaped in the second
        // case.
        const char* expectedMessage;
    };
    // In the first case both stages compile, and only the linker can see that vec3 vSum does not
    // fit the vec4 from allScalarsVertex. In the second the compile error is printed first, and
    // the process ends only at the link step.
    const Case cases[] = {
        {"interface mismatch",
         "#version 440 core\nin vec3 vSum;\nout vec4 vFragColor;\n"
         "void main(void) { vFragColor = vec4(vSum, 1.0); }\n",
         "Shader::link: Linking Shader failed for shader 'broken'\n"},
        {"stage that fails to compile", "#version 440 core\nthis is not glsl\n",
         "Shader failed to compile \\(broken.fragment\\)\nShader compile:\n.*"
         "Shader::link: Linking Shader failed for shader 'broken'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The shader is built inside the statement, so the exit happens in the child process and
        // the test program itself survives.
        EXPECT_EXIT(
            {
                ProbeShader shader("broken", allScalarsVertex, c.fragment, VertexAttribute::Position);
                shader.assemble();
            },
            testing::ExitedWithCode(1), c.expectedMessage);
    }
}

TEST_F(ShaderTest, UsingAShaderThatWasNeverCreatedEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // use() goes through id(), which ends the process with code 1 while no program has been
    // assembled. The dots of the message are escaped because the text is matched as a regular
    // expression.
    EXPECT_EXIT(
        {
            ProbeShader shader("unassembled", passThroughVertex, whiteFragment);
            shader.use();
        },
        testing::ExitedWithCode(1),
        "Shader::id: Trying to retrieve id before the program was assembled\\. This can mean no good, "
        "so I'll better die\\.\\.\n");
}

// ---------------------------------------------------------------------------
// Activation

TEST_F(ShaderTest, FirstUseReportsAGlErrorOnceAndIgnoresEarlierOnes) {
    struct Case {
        const char* description;
        // A function and not a finished name, so that each program is made inside the loop, just
        // before it is used.
        GLuint (*makeProgram)();
        const char* expected;
    };
    const Case cases[] = {
        {"unlinked program", [] { return glCreateProgram(); }, "glUseProgram(): invalid operation\n"},
        {"name that is no program", [] { return GLuint(987654); }, "glUseProgram(): wrong shader program\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ProbeShader shader("probe", passThroughVertex, whiteFragment);
        // Puts the name in directly and skips assemble(), because a properly assembled program
        // would not make glUseProgram fail.
        shader.program() = c.makeProgram();
        testing::internal::CaptureStderr();
        shader.use();
        shader.use();  // later uses check nothing
        // Exact equality after two calls shows that the message was printed once. GL reports the
        // unlinked program as an invalid operation and the unknown name as an invalid value, and
        // each has its own text.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }

    ProbeShader valid("probe", passThroughVertex, whiteFragment, VertexAttribute::Position);
    valid.assemble();
    // GL keeps an error flag until somebody reads it. use() must therefore clear old flags before
    // its own check, or it would blame glUseProgram for this one.
    glEnable(0xFFFFu);  // leaves GL_INVALID_ENUM pending
    testing::internal::CaptureStderr();
    valid.use();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), valid.id());
}

TEST_F(ShaderTest, EveryUseDrawsAFreshRandomNumberAndSetsTheParticleValues) {
    ProbeShader shader("probe", allScalarsVertex, sumFragment, VertexAttribute::Position, Uniform::RandomNumber);
    shader.assemble();

    // Seeding makes the draws repeatable, so the same seed below can reproduce what the shader
    // drew.
    std::srand(4242);
    shader.use();
    std::vector<float> first = uniformFloats(shader.id(), "randomNumber", 4);
    shader.use();
    std::vector<float> second = uniformFloats(shader.id(), "randomNumber", 4);

    // The components are four draws of randomNumber(0, 1), in order.
    std::srand(4242);
    // The factor is about 1 / 2^31, so a draw of 1073741824 becomes 0.5.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(first[i], float(std::rand()) * 4.656613e-10f);
    // The second use takes the next four draws, so the two vectors differ.
    EXPECT_NE(first, second);
    for (float value : second) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    // These two values are written although the shader sets just the RandomNumber bit, so they do
    // not depend on a gate of their own.
    EXPECT_FLOAT_EQ(uniformFloats(shader.id(), "timeBetweenGeneratingVertices", 1)[0], 0.05f);
    EXPECT_FLOAT_EQ(uniformFloats(shader.id(), "particleOldAge", 1)[0], 4.9f);

    // Without the gate the uniform keeps its value and no number is drawn.
    ProbeShader ungated("probe", allScalarsVertex, sumFragment, VertexAttribute::Position, 0);
    ungated.assemble();
    std::srand(99);
    ungated.use();
    // Uniforms start at zero after linking, and without the gate nothing overwrites that.
    EXPECT_EQ(uniformFloats(ungated.id(), "randomNumber", 4), std::vector<float>(4, 0.0f));
    // Reads the first number that follows this seed, then seeds again. If use() drew a number, the
    // rand() after it would return a later one.
    std::srand(99);
    int expectedNext = std::rand();
    std::srand(99);
    ungated.use();
    EXPECT_EQ(std::rand(), expectedNext);
}

// ---------------------------------------------------------------------------
// Uniform setters

TEST_F(ShaderTest, ModelViewProjectionSetterUploadsOnlyWhatIsGated) {
    // The scale is applied first and the translation last, so the upper-left block is the diagonal
    // (2, 3, 4) and the translation stays in the fourth column.
    const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2, 3, 4));
    const glm::mat4 viewProjection = glm::perspective(1.0f, 1.5f, 0.1f, 100.0f);
    const std::vector<float> zero16(16, 0.0f), zero9(9, 0.0f);
    // The normal matrix is the model's own upper-left block, not its inverse transpose.
    const glm::mat3 upperLeft(glm::vec3(2, 0, 0), glm::vec3(0, 3, 0), glm::vec3(0, 0, 4));
    struct Case {
        const char* description;
        unsigned gates;
        std::vector<float> model, mvp, normal;
    };
    const Case cases[] = {
        {"only the product", Uniform::ModelViewProjection, zero16, matrixValues(viewProjection * model), zero9},
        {"all three", Uniform::ModelMatrix | Uniform::ModelViewProjection | Uniform::NormalMatrix,
         matrixValues(model), matrixValues(viewProjection * model), matrixValues(upperLeft)},
        {"none", 0, zero16, zero16, zero9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Each case links a new program, whose uniforms start at zero. A matrix that still reads
        // zero was therefore not uploaded.
        ProbeShader shader("probe", allScalarsVertex, sumFragment, VertexAttribute::Position, c.gates);
        shader.assemble();
        shader.use();
        shader.setModelViewProjectionMatrix(model, viewProjection);
        EXPECT_EQ(uniformFloats(shader.id(), "modelMatrix", 16), c.model);
        std::vector<float> mvp = uniformFloats(shader.id(), "modelViewProjectionMatrix", 16);
        // The product may round differently on the two sides, so it gets a tolerance. The model
        // and normal matrices are merely copied and are compared exactly.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(mvp[i], c.mvp[i], 1e-5f) << i;
        EXPECT_EQ(uniformFloats(shader.id(), "normalMatrix", 9), c.normal);
    }
}

TEST_F(ShaderTest, UngatedUniformsAreWrittenWheneverTheProgramHasThem) {
    // No uniform bits are set, yet the setters below must all write, in contrast to
    // setModelViewProjectionMatrix.
    ProbeShader shader("probe", allScalarsVertex, sumFragment, VertexAttribute::Position, 0);
    shader.assemble();
    shader.use();
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
    // These values have exact float representations, so the read-back can be compared without a
    // tolerance.
    camera.setPosition(4.0f, -5.0f, 6.5f);
    shader.setCamera(&camera);
    shader.setFramebufferSize(640, 384);
    shader.setMode(3);
    // The three matrices have 2, 3 and 4 on their diagonals, so a setter that wrote to the wrong
    // uniform would be noticed.
    shader.setMVPUniform(glm::mat4(2.0f));
    shader.setModelMatrixUniform(glm::mat4(3.0f));
    shader.setNormalMatrix(glm::mat3(4.0f));
    EXPECT_EQ(uniformFloats(shader.id(), "cameraPosition", 3), (std::vector<float>{4.0f, -5.0f, 6.5f}));
    EXPECT_EQ(uniformInt(shader.id(), "framebufferWidth"), 640);
    EXPECT_EQ(uniformInt(shader.id(), "framebufferHeight"), 384);
    EXPECT_EQ(uniformInt(shader.id(), "shaderModeSwitch"), 3);
    EXPECT_EQ(uniformFloats(shader.id(), "modelViewProjectionMatrix", 16), matrixValues(glm::mat4(2.0f)));
    EXPECT_EQ(uniformFloats(shader.id(), "modelMatrix", 16), matrixValues(glm::mat4(3.0f)));
    EXPECT_EQ(uniformFloats(shader.id(), "normalMatrix", 9), matrixValues(glm::mat3(4.0f)));
}

TEST_F(ShaderTest, TimeAndFlareColourFollowTheirGates) {
    struct Case {
        const char* description;
        unsigned uniformBits;
        // The flare colour depends on a capability bit, while the time depends on a uniform bit,
        // so a case needs both masks.
        unsigned capabilityBits;
        float time;
        std::vector<float> flare;
    };
    const Case cases[] = {
        {"no gates", 0, 0, 0.0f, {0, 0, 0, 0}},
        {"time gate", Uniform::Time, 0, 0.45f, {0, 0, 0, 0}},
        {"lens-flare capability", 0, Capability::LensFlare, 0.0f, {1.0f, 0.5f, 0.25f, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ProbeShader shader("probe", allScalarsVertex, sumFragment, VertexAttribute::Position, c.uniformBits,
                           c.capabilityBits);
        shader.assemble();
        shader.use();
        // Both setters run in each case, so the difference in the results comes from the bits
        // alone.
        shader.setTime(0.45f);
        shader.setFlareColor(glm::vec4(1.0f, 0.5f, 0.25f, 0.125f));
        EXPECT_EQ(uniformFloats(shader.id(), "time", 1)[0], c.time);
        EXPECT_EQ(uniformFloats(shader.id(), "flareColor", 4), c.flare);
    }
}

TEST_F(ShaderTest, ConstantIntUniformIsFoundByResourceName) {
    ProbeShader shader("probe", allScalarsVertex, sumFragment, VertexAttribute::Position);
    shader.assemble();
    shader.use();
    // shaderModeSwitch merely serves as an integer uniform that is known to be active; the value
    // 17 has no meaning of its own.
    shader.writeConstantIntUniform("shaderModeSwitch", 17);
    EXPECT_EQ(uniformInt(shader.id(), "shaderModeSwitch"), 17);
}

// ---------------------------------------------------------------------------
// Texture units

namespace {

// The two marked places are filled in by numberedMapsSource, so one text serves for programs with
// and without a cube map.
const char* const numberedMapsFragment = R"(#version 440 core
uniform sampler2D colorMap0;
uniform sampler2D colorMap1;
uniform sampler2D colorMap2;
%CUBE%
out vec4 vFragColor;
void main(void) {
    vec2 p = gl_FragCoord.xy;
    vFragColor = texture(colorMap0, p) + texture(colorMap1, p) + texture(colorMap2, p) %CUBELOOKUP%;
}
)";

std::string numberedMapsSource(bool withCubeMap) {
    std::string text = numberedMapsFragment;
    auto replace = [&text](const std::string& key, const std::string& value) {
        // Replaces the first occurrence. The key has to be in the text, because replace throws
        // when find returns npos.
        text.replace(text.find(key), key.size(), value);
    };
    replace("%CUBE%", withCubeMap ? "uniform samplerCube cubeMap;" : "");
    // The sampler needs a lookup as well as a declaration, since an unused uniform may be dropped
    // and would then have no location.
    replace("%CUBELOOKUP%", withCubeMap ? "+ texture(cubeMap, vec3(p, 1.0))" : "");
    return text;
}

}  // namespace

TEST_F(ShaderTest, NumberedColourMapsStartAfterTheCubeMapUnit) {
    struct Case {
        const char* description;
        bool cubeMap;
        int firstUnit;
    };
    const Case cases[] = {{"without a cube map", false, 0}, {"with a cube map", true, 1}};
    std::vector<GLuint> textures = makeTextures(GL_TEXTURE_2D, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Four units cover the highest one in use: first unit 1 plus two more maps is unit 3.
        unbindUnits(4);
        // The cast gives both branches of the conditional the type unsigned, so the enum value
        // mixes cleanly with the zero.
        unsigned gates = Uniform::ColorMaps | (c.cubeMap ? unsigned(Uniform::CubeMap) : 0u);
        ProbeShader shader("probe", passThroughVertex, numberedMapsSource(c.cubeMap), VertexAttribute::Position,
                           gates);
        shader.assemble();
        shader.use();
        // Inserted out of order: the set hands them over in ascending name order.
        shader.setColorMapSamplers({textures[2], textures[0], textures[1]});
        for (int i = 0; i < 3; ++i) {
            std::string uniformName = "colorMap" + std::to_string(i);
            // Both halves are needed: the sampler must point at the unit, and the unit must hold
            // the right texture. With a cube map, colorMap2 belongs on unit 3.
            EXPECT_EQ(uniformInt(shader.id(), uniformName.c_str()), c.firstUnit + i);
            EXPECT_EQ(boundTexture(GL_TEXTURE0 + c.firstUnit + i, GL_TEXTURE_BINDING_2D), textures[i]);
        }
        // Unit 0 is kept for the cube map, so no 2D texture may end up there.
        if (c.cubeMap) {
            EXPECT_EQ(boundTexture(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), 0u);
        }
    }
    glDeleteTextures(3, textures.data());
}

TEST_F(ShaderTest, ProgramWithOnlyColorMap1GetsTheSecondTexture) {
    const char* fragment = R"(#version 440 core
uniform sampler2D colorMap1;
out vec4 vFragColor;
void main(void) { vFragColor = texture(colorMap1, gl_FragCoord.xy); }
)";
    std::vector<GLuint> textures = makeTextures(GL_TEXTURE_2D, 2);
    for (bool cubeMap : {false, true}) {
        SCOPED_TRACE(cubeMap ? "with a cube map" : "without a cube map");
        unbindUnits(4);
        // Number of units taken by the cube map, and so the unit at which the numbered maps begin.
        const int k = cubeMap ? 1 : 0;
        unsigned gates = Uniform::ColorMaps | (cubeMap ? unsigned(Uniform::CubeMap) : 0u);
        ProbeShader shader("probe", passThroughVertex, fragment, VertexAttribute::Position, gates);
        shader.assemble();
        shader.use();
        shader.setColorMapSamplers({textures[0], textures[1]});
        shader.setColorMapSamplers({textures[0], textures[1]});  // second call served from the cache
        // The unit follows from the number in the name, not from how many samplers the program
        // has. colorMap1 sits on unit 1, or on unit 2 behind a cube map.
        EXPECT_EQ(uniformInt(shader.id(), "colorMap1"), k + 1);
        EXPECT_EQ(boundTexture(GL_TEXTURE0 + k + 1, GL_TEXTURE_BINDING_2D), textures[1]);
        EXPECT_EQ(boundTexture(GL_TEXTURE0 + k, GL_TEXTURE_BINDING_2D), 0u);  // the first is skipped
    }
    glDeleteTextures(2, textures.data());
}

TEST_F(ShaderTest, NumberedColourMapsNeedTheirGate) {
    std::vector<GLuint> textures = makeTextures(GL_TEXTURE_2D, 1);
    unbindUnits(4);
    // The program does have the three samplers, so only the missing ColorMaps bit can keep the
    // texture from being bound.
    ProbeShader shader("probe", passThroughVertex, numberedMapsSource(false), VertexAttribute::Position, 0);
    shader.assemble();
    shader.use();
    shader.setColorMapSamplers({textures[0]});
    EXPECT_EQ(boundTexture(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), 0u);
    glDeleteTextures(1, textures.data());
}

TEST_F(ShaderTest, SingleSamplersBindTheirTargetOnTheirUnit) {
    const char* fragment = R"(#version 440 core
uniform samplerCube cubeMap;
uniform sampler2D colorMap;
uniform sampler2DRect colorMapRect;
out vec4 vFragColor;
void main(void) {
    vec2 p = gl_FragCoord.xy;
    vFragColor = texture(cubeMap, vec3(p, 1.0)) + texture(colorMap, p) + texture(colorMapRect, p);
}
)";
    const GLuint cube = makeTextures(GL_TEXTURE_CUBE_MAP, 1)[0];
    const GLuint flat = makeTextures(GL_TEXTURE_2D, 1)[0];
    const GLuint rect = makeTextures(GL_TEXTURE_RECTANGLE, 1)[0];
    struct Case {
        const char* description;
        unsigned gates;
        int colorMapUnit;  // -1: not bound
        bool cubeBound, rectBound;
    };
    // The cube map takes unit 0 and the rectangle map unit 1. The plain colour map moves from unit
    // 0 to unit 1 when the cube map is gated. Sharing unit 1 does not disturb the bindings,
    // because a unit keeps a separate binding for each target.
    const Case cases[] = {
        {"all gates", Uniform::CubeMap | Uniform::ColorMap | Uniform::ColorMapRect, 1, true, true},
        {"colour map without cube map", Uniform::ColorMap, 0, false, false},
        {"no gates", 0, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        unbindUnits(4);
        ProbeShader shader("probe", passThroughVertex, fragment, VertexAttribute::Position, c.gates);
        shader.assemble();
        shader.use();
        // The three setters take an int, hence the casts. All of them are called in each case, and
        // the gates decide what gets bound.
        shader.setCubeMapSampler(int(cube));
        shader.setColorMapSampler(int(flat));
        shader.setColorMapRectSampler(int(rect));
        EXPECT_EQ(boundTexture(GL_TEXTURE0, GL_TEXTURE_BINDING_CUBE_MAP), c.cubeBound ? cube : 0u);
        EXPECT_EQ(boundTexture(GL_TEXTURE1, GL_TEXTURE_BINDING_RECTANGLE), c.rectBound ? rect : 0u);
        // The sampler values are looked at only for gated uniforms; an unwritten one would read 0
        // anyway and prove nothing.
        if (c.cubeBound) {
            EXPECT_EQ(uniformInt(shader.id(), "cubeMap"), 0);
        }
        if (c.rectBound) {
            EXPECT_EQ(uniformInt(shader.id(), "colorMapRect"), 1);
        }
        if (c.colorMapUnit >= 0) {
            EXPECT_EQ(boundTexture(GL_TEXTURE0 + c.colorMapUnit, GL_TEXTURE_BINDING_2D), flat);
            EXPECT_EQ(uniformInt(shader.id(), "colorMap"), c.colorMapUnit);
        } else {
            // Covers the case without gates, where the 2D target of unit 0 must stay empty.
            EXPECT_EQ(boundTexture(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), 0u);
        }
    }
    for (GLuint name : {cube, flat, rect}) glDeleteTextures(1, &name);
}

TEST_F(ShaderTest, DestructionUnbindsTheCubeMapAndTheProgram) {
    const GLuint cube = makeTextures(GL_TEXTURE_CUBE_MAP, 1)[0];
    GLuint program = 0;
    {
        // The inner scope makes the destructor run before the checks, so the program's name is
        // copied out first.
        ProbeShader shader("probe", passThroughVertex, whiteFragment, VertexAttribute::Position);
        shader.assemble();
        shader.use();
        program = shader.id();
        glActiveTexture(GL_TEXTURE0);
        // Bound by hand and not through the shader, so the destructor has to clear the cube map
        // even though no setter put it there.
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    }
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // A program that was still current would merely be marked for deletion and still count as a
    // program, so it has to be released from use first.
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(boundTexture(GL_TEXTURE0, GL_TEXTURE_BINDING_CUBE_MAP), 0u);
    glDeleteTextures(1, &cube);
}

// ---------------------------------------------------------------------------
// Vertex attribute layouts

namespace {

// The expected state of one attribute array. The integer field tells glVertexAttribIPointer, which
// keeps integers, from glVertexAttribPointer, which converts to float; the offset is in bytes.
struct AttributeLayout {
    GLuint location;
    GLint components;
    GLenum type;
    bool integer;
    std::size_t offset;
};

// Reads the layout back from the vertex array object that is bound at the time of the call, so the
// pointers must have been set up on that same object.
void expectLayout(const AttributeLayout& expected, GLint stride) {
    SCOPED_TRACE("location " + std::to_string(expected.location));
    // integer and normalized start at -1, which GL does not return for them, so a failed query
    // cannot pass for GL_FALSE.
    GLint size = 0, type = 0, integer = -1, actualStride = 0, normalized = -1;
    void* pointer = nullptr;
    glGetVertexAttribiv(expected.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    glGetVertexAttribiv(expected.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
    glGetVertexAttribiv(expected.location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
    glGetVertexAttribiv(expected.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &actualStride);
    glGetVertexAttribiv(expected.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
    // With a buffer bound, GL returns the byte offset in the form of a pointer; it is compared as
    // a number and not dereferenced.
    glGetVertexAttribPointerv(expected.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(size, expected.components);
    EXPECT_EQ(GLenum(type), expected.type);
    EXPECT_EQ(integer != 0, expected.integer);
    EXPECT_EQ(actualStride, stride);
    EXPECT_EQ(normalized, GL_FALSE);
    EXPECT_EQ(reinterpret_cast<std::size_t>(pointer), expected.offset);
}

// Provides a fresh vertex array and a bound buffer for one scope. A core profile needs the vertex
// array for attribute calls, and needs the buffer for pointers that are not null.
struct BoundVertexArray {
    BoundVertexArray() {
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // No data is needed, because these tests only query state and draw nothing.
        glBufferData(GL_ARRAY_BUFFER, 480, nullptr, GL_STATIC_DRAW);
    }
    ~BoundVertexArray() {
        // Unbinding comes first, so neither object is in use when it is deleted.
        glBindVertexArray(0);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
    }
    GLuint vertexArray = 0, buffer = 0;
};

bool attributeEnabled(GLuint location) {
    GLint enabled = 0;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    return enabled != 0;
}

}  // namespace

TEST_F(ShaderTest, MeshVertexLayoutMatchesTheVertexRecord) {
    // Two four-float vectors end at byte 32, two more floats at 40 and the material index at 44.
    // The stride of 48 leaves four further bytes in each record.
    const AttributeLayout layout[] = {{0, 4, GL_FLOAT, false, 0},
                                      {1, 4, GL_FLOAT, false, 16},
                                      {2, 2, GL_FLOAT, false, 32},
                                      {3, 1, GL_INT, true, 40}};
    {
        BoundVertexArray bound;
        Shader::setupVertexAttribPointers();
        for (const AttributeLayout& expected : layout) expectLayout(expected, 48);
    }
    {
        // The material index stays an integer attribute on the client-copy path too,
        // matching the integer input every shader declares.
        BoundVertexArray bound;
        // The base of 96 is two records of 48 bytes, disguised as a pointer. Since a buffer is
        // bound, GL treats it as an offset, and nothing reads memory at that address.
        Shader::setupVertexAttribPointers(reinterpret_cast<MeshVertex*>(std::size_t(96)));
        // Taken by copy, because the offset is shifted for this check and the table is const.
        for (AttributeLayout expected : layout) {
            expected.offset += 96;
            expectLayout(expected, 48);
        }
    }
}

TEST_F(ShaderTest, FlareVertexLayoutMatchesTheFlareRecord) {
    // Three floats end at byte 12, the size at 16, the type at 20, and the four floats of the
    // colour at 36, which is also the stride, so the record has no gaps.
    const AttributeLayout layout[] = {{0, 3, GL_FLOAT, false, 0},
                                      {1, 1, GL_FLOAT, false, 12},
                                      {2, 1, GL_INT, true, 16},
                                      {3, 4, GL_FLOAT, false, 20}};
    BoundVertexArray bound;
    Shader::setupFlareAttribPointers();
    for (const AttributeLayout& expected : layout) expectLayout(expected, 36);
}

TEST_F(ShaderTest, EnablesTheArraysOfTheDeclaredAttributes) {
    struct Case {
        const char* description;
        unsigned attributes;
        unsigned capabilities;
        std::vector<bool> enabled;  // locations 0..3
    };
    const Case cases[] = {
        {"position and normal",
         VertexAttribute::Position | VertexAttribute::Normal,
         0,
         {true, true, false, false}},
        {"texture coordinates and material",
         VertexAttribute::TexCoords | VertexAttribute::MaterialId,
         0,
         {false, false, true, true}},
        {"lens flare", 0, Capability::LensFlare, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // A new vertex array starts with its attribute arrays disabled, so nothing carries over
        // from the previous case.
        BoundVertexArray bound;
        // assemble() is left out on purpose: the arrays to enable follow from the declared bits,
        // without a linked program. The lens-flare case sets no attribute bits and still gets all
        // four.
        ProbeShader shader("probe", passThroughVertex, whiteFragment, c.attributes, 0, c.capabilities);
        shader.enableVertexAttribArrays();
        for (GLuint location = 0; location < 4; ++location)
            EXPECT_EQ(attributeEnabled(location), c.enabled[location]) << location;
        shader.disableVertexAttribArrays();
        // Disabling must undo what was enabled, so that no array stays on for a later shader with
        // fewer attributes.
        for (GLuint location = 0; location < 4; ++location) EXPECT_FALSE(attributeEnabled(location)) << location;
    }
}
