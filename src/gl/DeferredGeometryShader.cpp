#include "gl/DeferredGeometryShader.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "assets/DataManager.h"

const char* const DeferredGeometryShader::materialMemberNames[materialWordCount] = {
    "Materials.diffuseTextures.textureIndex",   "Materials.diffuseTextures.width",
    "Materials.diffuseTextures.height",         "Materials.diffuseTextures.textureArrayNo",
    "Materials.normalMapTextures.textureIndex", "Materials.normalMapTextures.width",
    "Materials.normalMapTextures.height",       "Materials.normalMapTextures.textureArrayNo",
    "Materials.diffuseRGBA",                    "Materials.phongExponents",
    "Materials.types",
};

static_assert(sizeof(MaterialDescription) == DeferredGeometryShader::materialWordCount * 4,
              "one block member per word of the material record");

DeferredGeometryShader::DeferredGeometryShader() : Shader("DeferredGeometryShader", false) {
    vertexSource = vertexShaderSource();
    fragmentSource = fragmentShaderSource();
}

// The material buffer stays bound at its binding point: a rebuilt program reads it there.
DeferredGeometryShader::~DeferredGeometryShader() = default;

std::string DeferredGeometryShader::vertexShaderSource() const {
    return "#version 440 core\n" + readFile("DeferredGeometryShader.vert");
}

std::string DeferredGeometryShader::fragmentShaderSource() const {
    return "#version 440 core\n" + packingOps + readFile("DeferredGeometryShader.frag");
}

UniformInfo DeferredGeometryShader::materialMemberInfo(const char* memberName) const {
    UniformInfo info;
    GLuint index = glGetProgramResourceIndex(id(), GL_UNIFORM, memberName);
    if (index == GL_INVALID_INDEX) return info;
    glGetActiveUniformsiv(id(), 1, &index, GL_UNIFORM_TYPE, &info.type);
    glGetActiveUniformsiv(id(), 1, &index, GL_UNIFORM_SIZE, &info.size);
    glGetActiveUniformsiv(id(), 1, &index, GL_UNIFORM_BLOCK_INDEX, &info.blockIndex);
    glGetActiveUniformsiv(id(), 1, &index, GL_UNIFORM_OFFSET, &info.offset);
    glGetActiveUniformsiv(id(), 1, &index, GL_UNIFORM_ARRAY_STRIDE, &info.arrayStride);
    return info;
}

void DeferredGeometryShader::loadMaterials() {
    UniformInfo members[materialWordCount];
    for (int i = 0; i < materialWordCount; ++i) members[i] = materialMemberInfo(materialMemberNames[i]);

    GLint dataSize = 0;
    GLint binding = 0;
    if (members[0].blockIndex >= 0) {
        GLuint block = GLuint(members[0].blockIndex);
        glGetActiveUniformBlockiv(id(), block, GL_UNIFORM_BLOCK_DATA_SIZE, &dataSize);
        glGetActiveUniformBlockiv(id(), block, GL_UNIFORM_BLOCK_BINDING, &binding);
    }
    std::cout << "uniform block data size=" << dataSize << " binding=" << binding << std::endl;

    const std::vector<MaterialDescription> materials = DataManager::instance()->materialDescriptions;
    // Bytes no material reaches (gaps, unused elements) stay zero.
    std::vector<std::uint32_t> staging((std::size_t(dataSize) + 3) / 4, 0u);
    const std::size_t capacity = std::size_t(members[0].size > 0 ? members[0].size : 0);
    for (std::size_t j = 0; j < capacity && j < materials.size(); ++j) {
        std::uint32_t words[materialWordCount];
        std::memcpy(words, &materials[j], sizeof(words));
        for (int i = 0; i < materialWordCount; ++i) {
            // A member GL did not report has no place in the block; never write outside it.
            if (members[i].offset < 0) continue;
            std::size_t word = (std::size_t(members[i].offset) + j * std::size_t(members[i].arrayStride)) / 4;
            if (word < staging.size()) staging[word] = words[i];
        }
    }
    if (materials.size() > capacity)
        std::cerr << "DeferredGeometryShader::loadMaterials: not enough space in shader uniforms. increase "
                     "array size in DeferredGeometryShader.frag"
                  << std::endl;

    glGenBuffers(1, &materialsUniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, materialsUniformBuffer);
    glBufferStorage(GL_UNIFORM_BUFFER, dataSize, staging.data(), GL_MAP_WRITE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), materialsUniformBuffer);
}
