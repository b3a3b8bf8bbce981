#pragma once
#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class Camera;
class Mesh;
struct ElementRange;
struct MeshVertex;

// Vertex inputs a program reads; each bit binds one GLSL input to a fixed location.
struct VertexAttribute {
    enum Value : std::uint32_t {
        TexCoords = 1,    // "vertexTexCoords", location 2
        Normal = 4,       // "vertexNormal", location 1
        Position = 8,     // "vertexPosition", location 0
        MaterialId = 16,  // "vertexMaterialId", location 3 (integer)
    };
};

// Uniforms a program receives; the setters skip what is not declared here.
struct Uniform {
    enum Value : std::uint32_t {
        ModelMatrix = 1,
        NormalMatrix = 2,
        ModelViewProjection = 4,
        ColorMap = 16,
        ColorMaps = 32,  // the numbered samplers colorMap0, colorMap1, ...
        ColorMapRect = 64,
        CubeMap = 128,  // also moves the 2D colour maps one texture unit up
        Time = 1024,
        RandomNumber = 2048,
    };
};

struct Capability {
    enum Value : std::uint32_t {
        TransformFeedback = 1,  // the five feedback varyings are declared before linking
        GeometryShader = 2,     // the ".geom" stage is compiled and attached
        LensFlare = 4,          // the flare vertex layout replaces the attribute bits
        // The vertex stage places each vertex at modelViewProjectionMatrix times
        // its position and writes nothing else that outlives clipping, so a mesh
        // may skip its triangle clusters that lie outside the clip volume.
        SkipsClippedClusters = 8,
    };
};

// One GL program with the sources it was built from, the fixed list of uniform
// locations it may have, and one setter per uniform. Three bit sets declare
// what the program reads, so every caller can feed every program alike.
class Shader {
public:
    Shader(const std::string& name, bool readSourceFiles);
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    void setVertexAttributes(unsigned attributes) { vertexAttributes = attributes; }
    void setUniforms(unsigned uniformBits) { uniforms = uniformBits; }
    void setCapabilities(unsigned capabilityBits) { capabilities = capabilityBits; }
    bool isUsed(VertexAttribute::Value attribute) const { return (vertexAttributes & attribute) == attribute; }
    bool isUsed(Uniform::Value uniform) const { return (uniforms & uniform) == uniform; }
    bool isUsed(Capability::Value capability) const { return (capabilities & capability) == capability; }

    void assemble();
    GLuint id() const;
    void use();
    // The text of a file in the shader directory, each line ending in a newline;
    // a file that cannot be read gives an empty text and a message.
    std::string readFile(const std::string& fileName) const;
    // The same without the message: false, with an empty text, when it cannot be read.
    bool readFileIfPresent(const std::string& fileName, std::string* text) const;

    // Uniform setters: each skips a missing gate or location; the program must be current.
    void setModelViewProjectionMatrix(const glm::mat4& model, const glm::mat4& viewProjection);
    void setModelMatrixUniform(const glm::mat4& model);
    void setMVPUniform(const glm::mat4& modelViewProjection);
    void setNormalMatrix(const glm::mat3& normalMatrix);
    void setCamera(const Camera* camera);
    void setFramebufferSize(int width, int height);
    void setMode(int mode);
    void setTime(float time);
    void setFlareColor(const glm::vec4& colour);
    void setCubeMapSampler(const int& texture);
    void setColorMapSampler(const int& texture);
    void setColorMapRectSampler(const int& texture);
    void setColorMapSamplers(std::set<unsigned> textures);
    void setParticelGeneratorValues();
    void updateRandomNumber();
    void writeConstantIntUniform(const std::string& uniformName, int value);

    // The MeshVertex layout in the bound GL_ARRAY_BUFFER, from its start or from
    // `vertices` taken as an offset into it (a core profile reads no client memory).
    static void setupVertexAttribPointers();
    static void setupVertexAttribPointers(MeshVertex* vertices);
    // The FlareVertex layout in the bound GL_ARRAY_BUFFER.
    static void setupFlareAttribPointers();
    void enableVertexAttribArrays();
    void disableVertexAttribArrays();

    // Submits the given ranges of the bound mesh's indexed elements, in order;
    // a program may split them further into runs of its own.
    virtual void drawElements(const Mesh& mesh, const std::vector<ElementRange>& ranges);

    static const char* const varaying_names[5];

protected:
    float generatingInterval = 0.05f;
    std::string vertexSource;
    std::string fragmentSource;
    std::string geometrySource;
    // The ".geom" file was looked for and not found: told only if the stage is compiled.
    bool geometryFileMissing = false;
    std::string packingOps;
    GLuint programId = 0;
    std::string name;
    std::uint32_t vertexAttributes = 0;
    std::uint32_t uniforms = 0;
    std::uint32_t capabilities = 0;

    // Fixed uniform locations, -1 where the program lacks the uniform.
    GLint modelMatrixLocation = -1;
    GLint modelViewProjectionMatrixLocation = -1;
    GLint normalMatrixLocation = -1;
    GLint cameraPositionLocation = -1;
    GLint framebufferWidthLocation = -1;
    GLint framebufferHeightLocation = -1;
    GLint timeLocation = -1;
    GLint timeBetweenGeneratingVerticesLocation = -1;
    GLint particleOldAgeLocation = -1;
    GLint randomNumberLocation = -1;
    GLint shaderModeSwitchLocation = -1;
    GLint cubeMapLocation = -1;
    GLint colorMapLocation = -1;
    GLint colorMapRectLocation = -1;
    GLint flareColorLocation = -1;

    std::map<std::string, GLuint> colorMapLocations;
    bool firstUse = true;

    // Compiles one stage; a source of at most 4 characters counts as absent.
    GLuint createPipelineShader(GLenum type, const std::string& source, std::string label);

private:
    static void reportUnreadFile(const std::string& fileName);
    void initPackingOps();
    void bindAttribLocation();
    void bindFeedbackVaryings();
    void link();
    void retrieveUniformLocations();
    void uploadRandomNumber();
    GLint numberedColorMapLocation(unsigned index);
    unsigned colorMapBaseUnit() const { return isUsed(Uniform::CubeMap) ? 1u : 0u; }
};

// Writes "Shader compile:" and the compile log of `shader` to standard error when it has one.
void printShaderInfoLog(int shader);
