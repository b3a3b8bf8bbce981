#pragma once
#include <vector>

#include "gl/Shader.h"

struct MaterialRun;

// One member of a uniform block as the linked program reports it.
struct UniformInfo {
    GLint type = 0;         // GL_UNIFORM_TYPE
    GLint size = 0;         // GL_UNIFORM_SIZE, the array length
    GLint blockIndex = -1;  // GL_UNIFORM_BLOCK_INDEX
    GLint offset = -1;      // GL_UNIFORM_OFFSET, bytes from the start of the block
    GLint arrayStride = 0;  // GL_UNIFORM_ARRAY_STRIDE, bytes between elements
};

static_assert(sizeof(UniformInfo) == 20, "UniformInfo is five 32-bit ints");

// The program that writes scene meshes into the G-buffer. Its fragment stage
// starts with the shared packing functions, and it carries the material
// registry to the GPU in the uniform block "Materials": member i holds word i
// of every material record, indexed by the vertices' material index.
//
// A textured material samples one of four size-class arrays, which stay bound
// on units 0 to 3. The program draws a mesh in runs whose materials share a
// size class and points its one array sampler at that class's unit: a SIMD
// rasteriser choosing among four samplers per fragment pays for all four.
class DeferredGeometryShader : public Shader {
public:
    static constexpr int materialWordCount = 11;
    // Block members in the word order of MaterialDescription.
    static const char* const materialMemberNames[materialWordCount];
    // Materials the block holds: materialCapacity of the shaders' packing text.
    static constexpr int materialCapacity = 100;
    // No size class: the material samples no array, so any class will do.
    static constexpr int anySizeClass = -1;

    // `choosesSizeClassPerFragment` builds the reference form instead, which
    // picks among the four arrays in every fragment and draws meshes whole.
    explicit DeferredGeometryShader(bool choosesSizeClassPerFragment = false);
    ~DeferredGeometryShader() override;

    // The size class (0 to 3) of the array `material` samples, as the fragment
    // stage decides it from the registry, or anySizeClass.
    static int sizeClassOf(int material);
    void drawElements(const Mesh& mesh, const std::vector<ElementRange>& ranges) override;

    std::string vertexShaderSource() const;
    std::string fragmentShaderSource() const;

    // Fills the block once from the registry, in whatever layout GL reports.
    // The program must have been assembled.
    void loadMaterials();

    GLuint materialsUniformBuffer = 0;

private:
    UniformInfo materialMemberInfo(const char* memberName) const;
    struct SizeClassRun {
        int first = 0;  // triangles
        int count = 0;
        int sizeClass = anySizeClass;
    };
    void findSizeClassRuns(const std::vector<MaterialRun>& materialRuns);
    void drawTriangles(int firstTriangle, int triangleCount, int sizeClass);

    std::vector<SizeClassRun> sizeClassRuns;  // scratch of every draw

    bool choosesSizeClassPerFragment;
    GLint materialTexturesLocation = -1;
    GLuint locatedInProgram = 0;  // the program materialTexturesLocation belongs to
};
