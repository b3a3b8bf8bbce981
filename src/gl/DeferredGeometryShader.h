#pragma once
#include "gl/Shader.h"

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
class DeferredGeometryShader : public Shader {
public:
    static constexpr int materialWordCount = 11;
    // Block members in the word order of MaterialDescription.
    static const char* const materialMemberNames[materialWordCount];

    DeferredGeometryShader();
    ~DeferredGeometryShader() override;

    std::string vertexShaderSource() const;
    std::string fragmentShaderSource() const;

    // Fills the block once from the registry, in whatever layout GL reports.
    // The program must have been assembled.
    void loadMaterials();

    GLuint materialsUniformBuffer = 0;

private:
    UniformInfo materialMemberInfo(const char* memberName) const;
};
