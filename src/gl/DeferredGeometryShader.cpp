#include "gl/DeferredGeometryShader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "assets/DataManager.h"
#include "assets/Mesh.h"
#include "assets/TriangleClusters.h"
#include "gl/TriangleBatches.h"

const char* const DeferredGeometryShader::materialMemberNames[materialWordCount] = {
    "Materials.diffuseTextures.textureIndex",
    "Materials.diffuseTextures.width",
    "Materials.diffuseTextures.height",
    "Materials.diffuseTextures.textureArrayNo",
    "Materials.normalMapTextures.textureIndex",
    "Materials.normalMapTextures.width",
    "Materials.normalMapTextures.height",
    "Materials.normalMapTextures.textureArrayNo",
    "Materials.diffuseRGBA",
    "Materials.phongExponents",
    "Materials.types",
};

static_assert(sizeof(MaterialDescription) == DeferredGeometryShader::materialWordCount * 4,
              "one block member per word of the material record");

DeferredGeometryShader::DeferredGeometryShader(bool choosesSizeClassPerFragment)
    : Shader("DeferredGeometryShader", false), choosesSizeClassPerFragment(choosesSizeClassPerFragment) {
    // fragmentShaderSource reads choosesSizeClassPerFragment, so the flag has to be initialised
    // before these calls.
    vertexSource = vertexShaderSource();
    fragmentSource = fragmentShaderSource();
}

// The material buffer stays bound at its binding point: a rebuilt program reads it there.
DeferredGeometryShader::~DeferredGeometryShader() = default;

std::string DeferredGeometryShader::vertexShaderSource() const {
    return "#version 440 core\n" + readFile("DeferredGeometryShader.vert");
}

std::string DeferredGeometryShader::fragmentShaderSource() const {
    const char* form = choosesSizeClassPerFragment ? "#define SIZE_CLASS_PER_FRAGMENT\n" : "";
    // GLSL wants #version ahead of everything else, so the .frag file cannot carry its own, and
    // the define has to precede the text that tests it.
    return "#version 440 core\n" + std::string(form) + packingOps + readFile("DeferredGeometryShader.frag");
}

int DeferredGeometryShader::sizeClassOf(int material) {
    const std::vector<MaterialDescription>& materials = DataManager::instance()->materialDescriptions;
    // Outside the block's capacity the fragment writes magenta; past the
    // registry the block holds zeros, an untextured material.
    if (material < 0 || material >= materialCapacity || material >= int(materials.size())) return anySizeClass;
    const MaterialDescription& description = materials[std::size_t(material)];
    if (description.type != MaterialType::Textured) return anySizeClass;
    const int arrayNo = description.diffuseTexture.textureArrayNo;
    // Numbers 0 to 2 are their own class; 3, 7 or -1 all become 3.
    return arrayNo >= 0 && arrayNo <= 2 ? arrayNo : 3;  // the fragment stage's default is the largest
}

void DeferredGeometryShader::drawElements(const Mesh& mesh, const std::vector<ElementRange>& ranges) {
    if (locatedInProgram != id()) {
        materialTexturesLocation = glGetUniformLocation(id(), "materialTextures");
        locatedInProgram = id();
    }
    if (materialTexturesLocation == -1 || mesh.materialRuns().empty()) {
        Shader::drawElements(mesh, ranges);
        return;
    }
    findSizeClassRuns(mesh.materialRuns());
    // Both lists ascend: draw each overlap of a range with a run.
    std::size_t run = 0;
    for (const ElementRange& range : ranges) {
        const int end = range.first + range.count;
        while (run < sizeClassRuns.size() && sizeClassRuns[run].first + sizeClassRuns[run].count <= range.first)
            ++run;
        for (std::size_t r = run; r < sizeClassRuns.size() && sizeClassRuns[r].first < end; ++r) {
            const int first = std::max(range.first, sizeClassRuns[r].first);
            const int last = std::min(end, sizeClassRuns[r].first + sizeClassRuns[r].count);
            drawTriangles(first, last - first, sizeClassRuns[r].sizeClass);
        }
    }
}

// Neighbouring material runs merge unless both sample arrays of different classes.
void DeferredGeometryShader::findSizeClassRuns(const std::vector<MaterialRun>& materialRuns) {
    sizeClassRuns.clear();
    // The list must not be empty. Counts are summed from the first triangle on, so material runs
    // have to follow each other without gaps.
    SizeClassRun current{materialRuns.front().firstTriangle, 0, anySizeClass};
    for (const MaterialRun& run : materialRuns) {
        const int runClass = sizeClassOf(run.material);
        if (runClass != anySizeClass && current.sizeClass != anySizeClass && runClass != current.sizeClass) {
            sizeClassRuns.push_back(current);
            current = {run.firstTriangle, 0, anySizeClass};
        }
        // A run without a class joins its neighbour and leaves the class as it is. Four runs of 5
        // triangles with classes any, 1, any, 2 become 0-15 with class 1 and 15-20 with class 2.
        if (runClass != anySizeClass) current.sizeClass = runClass;
        current.count += run.triangleCount;
    }
    sizeClassRuns.push_back(current);
}

void DeferredGeometryShader::drawTriangles(int firstTriangle, int triangleCount, int sizeClass) {
    if (sizeClass != anySizeClass) glUniform1i(materialTexturesLocation, sizeClass);
    TriangleBatches::drawElements(GL_TRIANGLES, firstTriangle, triangleCount, 3);
}

UniformInfo DeferredGeometryShader::materialMemberInfo(const char* memberName) const {
    UniformInfo info;
    GLuint index = glGetProgramResourceIndex(id(), GL_UNIFORM, memberName);
    // An unknown name returns the defaults untouched; loadMaterials skips members with a negative
    // offset.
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
    // The first member's array length stands for all members, so the arrays in the block need
    // equal lengths.
    const std::size_t capacity = std::size_t(members[0].size > 0 ? members[0].size : 0);
    for (std::size_t j = 0; j < capacity && j < materials.size(); ++j) {
        std::uint32_t words[materialWordCount];
        std::memcpy(words, &materials[j], sizeof(words));
        for (int i = 0; i < materialWordCount; ++i) {
            // A member GL did not report has no place in the block; never write outside it.
            if (members[i].offset < 0) continue;
            // Offsets and strides are in bytes, staging is in words: offset 16 and stride 16 put
            // material 2 at (16 + 32) / 4 = word 12.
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
    // The storage is immutable: its size is final, and later writes have to go through a mapping,
    // since glBufferSubData needs a flag not given here.
    glBufferStorage(GL_UNIFORM_BUFFER, dataSize, staging.data(), GL_MAP_WRITE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), materialsUniformBuffer);
}
