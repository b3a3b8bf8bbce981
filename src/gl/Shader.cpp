/*
 * Turns GLSL source text into a linked program, remembers where its uniforms live and feeds it
 * matrices, textures and vertex layouts. The sources are read or supplied first, then assemble
 * compiles, links and looks up locations, and only then can use activate the program; asking for
 * the program name earlier ends the process. The uniform setters write to whichever program is
 * current, so use comes before them. They skip a location of -1, and several also check the
 * declared usage flags. Vertex inputs sit at fixed locations 0 to 3, which the binding, pointer
 * and enabling code must agree on.
 */
#include "gl/Shader.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "assets/FlareVertex.h"
#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "assets/TriangleClusters.h"
#include "gl/TriangleBatches.h"
#include "scene/Camera.h"
#include "scene/RandomNumber.h"

namespace {

// Relative to the working directory of the process; file names are appended directly, so the
// trailing slash is needed.
const char* const shaderDirectory = "../data/shader/";
// Stands for a stage with too little source to compile. It travels through the stage list like a
// real shader name, which saves assemble from special cases.
const GLuint absentStage = 0xFFFFFFFFu;

// Attribute bits in binding order, with their GLSL input and location.
struct AttributeBinding {
    VertexAttribute::Value bit;
    const char* inputName;
    // Must match the index that setupVertexAttribPointers uses for the same member of MeshVertex.
    GLuint location;
};
const AttributeBinding meshAttributes[] = {
    {VertexAttribute::Position, "vertexPosition", 0},
    {VertexAttribute::Normal, "vertexNormal", 1},
    {VertexAttribute::TexCoords, "vertexTexCoords", 2},
    {VertexAttribute::MaterialId, "vertexMaterialId", 3},
};
// The array index is the location, so this order has to follow the pointers in
// setupFlareAttribPointers: position, size, type, colour.
const char* const flareInputs[] = {"vertexPosition", "flareSize", "flareType", "flareColor"};

// GL takes the result as a byte offset into the bound buffer. With a null base it is the offset
// alone; a base of 4096 and an offset of 16 give 4112.
const GLvoid* byteOffset(const void* base, std::size_t offset) { return static_cast<const char*>(base) + offset; }

}  // namespace

// The order is the memory order of a captured vertex, and the length must equal the count passed
// in bindFeedbackVaryings.
const char* const Shader::varaying_names[5] = {"transformFeedbackPosition", "transformFeedbackNormal",
                                               "transformFeedbackTextcoord", "transformFeedbackMaterialIndex",
                                               "padding"};

// ---------------------------------------------------------------------------
// Construction and sources

Shader::Shader(const std::string& shaderName, bool readSourceFiles) {
    // Read even when the stage files are not, so a subclass that composes its own sources has the
    // packing text at hand.
    initPackingOps();
    name = shaderName;
    // Without files the subclass must fill in the sources before assemble, or the stages count as
    // absent.
    if (readSourceFiles) {
        vertexSource = readFile(name + ".vert");
        fragmentSource = readFile(name + ".frag");
        // The geometry stage is optional: only a shader that compiles it needs the file.
        geometryFileMissing = !readFileIfPresent(name + ".geom", &geometrySource);
    }
}

Shader::~Shader() {
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // GL only flags a program for deletion while it is current, so it is released first and the
    // delete below takes effect at once.
    glUseProgram(0);
    // Deleting name 0 (a program never created) is ignored by GL.
    glDeleteProgram(programId);
    colorMapLocations.clear();
}

void Shader::initPackingOps() { packingOps = readFile("veltraPack.glsl"); }

std::string Shader::readFile(const std::string& fileName) const {
    std::string text;
    // A missing file is reported but does not stop the program: the caller gets empty text, which
    // createPipelineShader later treats as an absent stage.
    if (!readFileIfPresent(fileName, &text)) reportUnreadFile(fileName);
    return text;
}

bool Shader::readFileIfPresent(const std::string& fileName, std::string* text) const {
    // Cleared before the open, so a failed read leaves no old text behind. Every line gets a
    // newline, even a last one that had none, which lets texts be joined without running two lines
    // together.
    text->clear();
    std::ifstream in(shaderDirectory + fileName);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) *text += line + '\n';
    return true;
}

void Shader::reportUnreadFile(const std::string& fileName) {
    std::cerr << "Shader failed to read file " << fileName << std::endl;
}

// ---------------------------------------------------------------------------
// Assembly

void Shader::assemble() {
    programId = glCreateProgram();
    // There is no return here because the first call of id() below ends the process when the name
    // is 0.
    if (programId == 0) std::cerr << "Failed to create ShaderProgram";
    std::vector<GLuint> stages;
    stages.push_back(createPipelineShader(GL_VERTEX_SHADER, vertexSource, name + ".vertex"));
    stages.push_back(createPipelineShader(GL_FRAGMENT_SHADER, fragmentSource, name + ".fragment"));
    if (isUsed(Capability::GeometryShader)) {
        if (geometryFileMissing) reportUnreadFile(name + ".geom");
        stages.push_back(createPipelineShader(GL_GEOMETRY_SHADER, geometrySource, name + ".geometry"));
    }
    // An absent stage's invalid name is refused by GL without further effect.
    for (GLuint stage : stages) glAttachShader(id(), stage);
    // Attribute locations and feedback varyings only take effect at the next link, so both must be
    // set before link().
    bindAttribLocation();
    if (isUsed(Capability::TransformFeedback)) bindFeedbackVaryings();
    link();
    // GL keeps an attached shader alive until its program goes, so this only gives up our hold on
    // it.
    for (GLuint stage : stages) glDeleteShader(stage);
    // Locations are assigned by linking and cannot be queried sooner.
    retrieveUniformLocations();
}

GLuint Shader::createPipelineShader(GLenum type, const std::string& source, std::string label) {
    // An unreadable file (length 0) or one holding a single newline (length 1) counts as no stage;
    // five characters or more are compiled.
    if (source.size() <= 4) return absentStage;
    GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    // A failed compile is only logged here and the shader is still returned. Linking with it then
    // fails, and link() ends the process after the stage's own log has been printed.
    if (compiled == GL_FALSE) {
        std::cerr << "Shader failed to compile (" << label << ")" << std::endl;
        printShaderInfoLog(int(shader));
    }
    return shader;
}

void Shader::bindAttribLocation() {
    // The flare inputs take the same four locations as the mesh inputs, so a program uses one set
    // or the other. enableVertexAttribArrays and disableVertexAttribArrays branch the same way.
    if (isUsed(Capability::LensFlare)) {
        for (GLuint location = 0; location < 4; ++location)
            glBindAttribLocation(id(), location, flareInputs[location]);
        return;
    }
    for (const AttributeBinding& binding : meshAttributes)
        if (isUsed(binding.bit)) glBindAttribLocation(id(), binding.location, binding.inputName);
}

void Shader::bindFeedbackVaryings() {
    // Interleaved mode writes all five outputs of a vertex side by side into one buffer, so its
    // reader needs a matching stride.
    glTransformFeedbackVaryings(id(), 5, varaying_names, GL_INTERLEAVED_ATTRIBS);
}

void Shader::link() {
    glLinkProgram(id());
    GLint linked = GL_FALSE;
    glGetProgramiv(id(), GL_LINK_STATUS, &linked);
    // Returning from here is the only way on, so code after link() can rely on a linked program.
    if (linked != GL_FALSE) return;
    // Holds 999 characters and the terminator; GL cuts off a longer log.
    char log[1000] = {0};
    glGetProgramInfoLog(id(), sizeof(log), nullptr, log);
    std::cerr << "Shader::link: Linking Shader failed for shader '" << name << "'" << std::endl
              << log << std::endl;
    glDeleteProgram(programId);
    std::exit(1);
}

void Shader::retrieveUniformLocations() {
    struct Entry {
        const char* uniformName;
        GLint* location;
    };
    // Each row ties a GLSL name to the member that receives its location. A new uniform needs a
    // row here, and its setter a test for -1, which GL returns for names the linked program
    // doesn't use.
    const Entry table[] = {
        {"modelMatrix", &modelMatrixLocation},
        {"modelViewProjectionMatrix", &modelViewProjectionMatrixLocation},
        {"normalMatrix", &normalMatrixLocation},
        {"cameraPosition", &cameraPositionLocation},
        {"framebufferWidth", &framebufferWidthLocation},
        {"framebufferHeight", &framebufferHeightLocation},
        {"time", &timeLocation},
        {"timeBetweenGeneratingVertices", &timeBetweenGeneratingVerticesLocation},
        {"particleOldAge", &particleOldAgeLocation},
        {"randomNumber", &randomNumberLocation},
        {"shaderModeSwitch", &shaderModeSwitchLocation},
        {"cubeMap", &cubeMapLocation},
        {"colorMap", &colorMapLocation},
        {"colorMapRect", &colorMapRectLocation},
        {"flareColor", &flareColorLocation},
    };
    for (const Entry& entry : table) *entry.location = glGetUniformLocation(id(), entry.uniformName);
}

// Code that needs the program name goes through here rather than reading programId, so a call made
// before assemble stops with a message instead of handing GL the name 0.
GLuint Shader::id() const {
    if (programId == 0) {
        std::cerr << "Shader::id: Trying to retrieve id before the program was assembled. "
                     "This can mean no good, so I'll better die.."
                  << std::endl;
        std::exit(1);
    }
    return programId;
}

// ---------------------------------------------------------------------------
// Activation

void Shader::use() {
    // Takes away an error flag left by earlier calls, such as the refused attach of an absent
    // stage, so that the check below doesn't blame glUseProgram for it.
    if (firstUse) glGetError();
    glUseProgram(id());
    glBindFragDataLocation(id(), 0, "vFragColor");
    if (firstUse) {
        GLenum error = glGetError();
        if (error == GL_INVALID_VALUE) std::cerr << "glUseProgram(): wrong shader program" << std::endl;
        if (error == GL_INVALID_OPERATION) std::cerr << "glUseProgram(): invalid operation" << std::endl;
        firstUse = false;
    }
    // Uniform writes go to the current program, so these two follow glUseProgram. The random
    // vector therefore changes with every activation.
    uploadRandomNumber();
    setParticelGeneratorValues();
}

void Shader::uploadRandomNumber() {
    if (!isUsed(Uniform::RandomNumber) || randomNumberLocation == -1) return;
    // Four separate draws, in component order.
    float x = randomNumber(0, 1);
    float y = randomNumber(0, 1);
    float z = randomNumber(0, 1);
    float w = randomNumber(0, 1);
    // Drawing inside this argument list would leave the component order open, since C++ doesn't
    // fix the order in which arguments are evaluated.
    glUniform4f(randomNumberLocation, x, y, z, w);
}

// Gives the program new random values without activating it again; it must be the current one.
void Shader::updateRandomNumber() { uploadRandomNumber(); }

// The age works out at 98 times the interval. For an interval of 0.5, 10 / 0.5 is 20, 1000 / 20 is
// 50, and taking off two steps of 0.5 leaves 49.
void Shader::setParticelGeneratorValues() {
    if (timeBetweenGeneratingVerticesLocation != -1)
        glUniform1f(timeBetweenGeneratingVerticesLocation, generatingInterval);
    // A particle lives as long as the generator takes for its full round, less two steps.
    if (particleOldAgeLocation != -1)
        glUniform1f(particleOldAgeLocation, 1000.0f / (10.0f / generatingInterval) - 2.0f * generatingInterval);
}

// ---------------------------------------------------------------------------
// Uniform setters

void Shader::setModelViewProjectionMatrix(const glm::mat4& model, const glm::mat4& viewProjection) {
    if (isUsed(Uniform::ModelMatrix)) setModelMatrixUniform(model);
    // Matrices act on column vectors, so the model transform, on the right, is applied first.
    if (isUsed(Uniform::ModelViewProjection)) setMVPUniform(viewProjection * model);
    // The conversion keeps the upper left 3x3 part, so translation doesn't reach the normals.
    if (isUsed(Uniform::NormalMatrix)) setNormalMatrix(glm::mat3(model));
}

void Shader::setModelMatrixUniform(const glm::mat4& model) {
    // GL_FALSE means no transposing: glm already stores matrices by column, as GL expects.
    if (modelMatrixLocation != -1) glUniformMatrix4fv(modelMatrixLocation, 1, GL_FALSE, glm::value_ptr(model));
}

void Shader::setMVPUniform(const glm::mat4& modelViewProjection) {
    if (modelViewProjectionMatrixLocation != -1)
        glUniformMatrix4fv(modelViewProjectionMatrixLocation, 1, GL_FALSE, glm::value_ptr(modelViewProjection));
}

void Shader::setNormalMatrix(const glm::mat3& normalMatrix) {
    if (normalMatrixLocation != -1)
        glUniformMatrix3fv(normalMatrixLocation, 1, GL_FALSE, glm::value_ptr(normalMatrix));
}

void Shader::setCamera(const Camera* camera) {
    // Returns before the camera is touched, so a null camera is acceptable only for a program
    // without this uniform.
    if (cameraPositionLocation == -1) return;
    glm::vec3 position = camera->position();
    glUniform3f(cameraPositionLocation, position.x, position.y, position.z);
}

void Shader::setFramebufferSize(int width, int height) {
    // The two are tested separately because a program may use one dimension and not the other.
    if (framebufferWidthLocation != -1) glUniform1i(framebufferWidthLocation, width);
    if (framebufferHeightLocation != -1) glUniform1i(framebufferHeightLocation, height);
}

void Shader::setMode(int mode) {
    if (shaderModeSwitchLocation != -1) glUniform1i(shaderModeSwitchLocation, mode);
}

void Shader::setTime(float time) {
    if (isUsed(Uniform::Time) && timeLocation != -1) glUniform1f(timeLocation, time);
}

void Shader::setFlareColor(const glm::vec4& colour) {
    if (isUsed(Capability::LensFlare) && flareColorLocation != -1)
        glUniform4f(flareColorLocation, colour.r, colour.g, colour.b, colour.a);
}

// ---------------------------------------------------------------------------
// Samplers: the texture arrays stay bound to GL_TEXTURE_2D_ARRAY on units 0-3;
// these bind other targets of the same units.

void Shader::setCubeMapSampler(const int& texture) {
    if (!isUsed(Uniform::CubeMap) || cubeMapLocation == -1) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(texture));
    glUniform1i(cubeMapLocation, 0);
}

void Shader::setColorMapSampler(const int& texture) {
    if (!isUsed(Uniform::ColorMap) || colorMapLocation == -1) return;
    // setColorMapSamplers counts from this same base, so colorMap and colorMap0 share a unit and
    // the later call decides its texture.
    GLuint unit = colorMapBaseUnit();
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glUniform1i(colorMapLocation, GLint(unit));
}

void Shader::setColorMapRectSampler(const int& texture) {
    if (!isUsed(Uniform::ColorMapRect) || colorMapRectLocation == -1) return;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(texture));
    glUniform1i(colorMapRectLocation, 1);
}

// The plain form draws each range whole, in the given order, and an empty list draws nothing. A
// subclass overrides it when it has to split ranges, as DeferredGeometryShader does by size class.
void Shader::drawElements(const Mesh& mesh, const std::vector<ElementRange>& ranges) {
    for (const ElementRange& range : ranges)
        TriangleBatches::drawElements(GLenum(mesh.primitiveType), range.first, range.count, mesh.indicesPerElement);
}

// The set sorts by texture name and drops duplicates, so numbering follows the names and not the
// order of insertion: inserting 9, 4 and 9 gives colorMap0 texture 4 on the base unit and
// colorMap1 texture 9 on the next.
void Shader::setColorMapSamplers(std::set<unsigned> textures) {
    if (!isUsed(Uniform::ColorMaps)) return;
    unsigned unit = colorMapBaseUnit();
    unsigned index = 0;
    // The index advances for every texture, so colorMapN always gets the N-th one.
    for (unsigned texture : textures) {
        GLint location = numberedColorMapLocation(index);
        if (location != -1) {
            glActiveTexture(GL_TEXTURE0 + unit + index);
            glBindTexture(GL_TEXTURE_2D, texture);
            glUniform1i(location, GLint(unit + index));
        }
        ++index;
    }
}

GLint Shader::numberedColorMapLocation(unsigned index) {
    std::string uniformName = "colorMap" + std::to_string(index);
    auto cached = colorMapLocations.find(uniformName);
    // The map stores unsigned values; casting back turns the stored form of -1 into -1 again, so a
    // name the program lacks is asked of GL only once.
    if (cached != colorMapLocations.end()) return GLint(cached->second);
    GLint location = glGetUniformLocation(id(), uniformName.c_str());
    colorMapLocations[uniformName] = GLuint(location);  // -1 is cached as well
    return location;
}

void Shader::writeConstantIntUniform(const std::string& uniformName, int value) {
    GLint location = glGetProgramResourceLocation(id(), GL_UNIFORM, uniformName.c_str());
    // The program must be current. GL silently ignores a location of -1, so an unknown name has no
    // effect.
    glUniform1i(location, value);
}

// ---------------------------------------------------------------------------
// Vertex attributes

void Shader::setupVertexAttribPointers() { setupVertexAttribPointers(nullptr); }

// Attribute pointers are offsets into the bound GL_ARRAY_BUFFER: a core profile
// has no client-memory arrays, so a mesh drawing its client copy streams it into
// a buffer first and passes that buffer's base here. The material index always
// goes through the integer path, since every shader declares it as an int.
void Shader::setupVertexAttribPointers(MeshVertex* vertices) {
    // Each call below records the buffer bound at that moment, so the mesh's buffer must be bound
    // before this runs.
    const GLsizei stride = sizeof(MeshVertex);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, byteOffset(vertices, offsetof(MeshVertex, position)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, byteOffset(vertices, offsetof(MeshVertex, normal)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, byteOffset(vertices, offsetof(MeshVertex, texCoord)));
    glVertexAttribIPointer(3, 1, GL_INT, stride, byteOffset(vertices, offsetof(MeshVertex, materialIndex)));
}

void Shader::setupFlareAttribPointers() {
    const GLsizei stride = sizeof(FlareVertex);
    // Three floats are supplied; GL fills in 1 for w if the shader declares four components.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, byteOffset(nullptr, offsetof(FlareVertex, position)));
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride, byteOffset(nullptr, offsetof(FlareVertex, size)));
    // The integer path hands the type over unconverted, as an int input requires.
    glVertexAttribIPointer(2, 1, GL_INT, stride, byteOffset(nullptr, offsetof(FlareVertex, type)));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, byteOffset(nullptr, offsetof(FlareVertex, colour)));
}

void Shader::enableVertexAttribArrays() {
    if (isUsed(Capability::LensFlare)) {
        for (GLuint location = 0; location < 4; ++location) glEnableVertexAttribArray(location);
        return;
    }
    // Only declared attributes are switched on, so an unused one is not fetched from the buffer.
    for (const AttributeBinding& binding : meshAttributes)
        if (isUsed(binding.bit)) glEnableVertexAttribArray(binding.location);
}

// Mirrors enableVertexAttribArrays and relies on the usage flags being unchanged since then;
// otherwise some arrays would stay enabled for the next draw.
void Shader::disableVertexAttribArrays() {
    if (isUsed(Capability::LensFlare)) {
        for (GLuint location = 0; location < 4; ++location) glDisableVertexAttribArray(location);
        return;
    }
    for (const AttributeBinding& binding : meshAttributes)
        if (isUsed(binding.bit)) glDisableVertexAttribArray(binding.location);
}

// ---------------------------------------------------------------------------

void printShaderInfoLog(int shader) {
    GLint length = 0;
    glGetShaderiv(GLuint(shader), GL_INFO_LOG_LENGTH, &length);
    // GL reports 0 when there is no log, and then nothing is printed, not even the heading.
    if (length <= 0) return;
    // The reported length already counts the terminator. The extra zeroed byte keeps the text
    // terminated regardless: a length of 120 gives a buffer of 121.
    std::vector<char> log(std::size_t(length) + 1, '\0');
    glGetShaderInfoLog(GLuint(shader), length, nullptr, log.data());
    std::cerr << "Shader compile:" << std::endl << log.data() << std::endl;
}
