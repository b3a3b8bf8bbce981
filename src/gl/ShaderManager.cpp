/*
 * Builds GL programs on demand from a fixed table and keeps them until a reload or destruction. A
 * request by name looks in the map first; on a miss the table row picks the class, its bits are
 * applied, and the sources are assembled. Either way the program is then made current in GL and
 * remembered as the active one. A reload only empties the map, so each program is rebuilt when it
 * is next requested.
 */
#include "gl/ShaderManager.h"

#include <iostream>
#include <string>

#include "gl/DeferredGeometryShader.h"
#include "gl/DeferredSkyBoxShader.h"
#include "gl/Shader.h"

namespace {

// What each program reads and where its sources come from.
struct CatalogueRow {
    ShaderManager::ShaderName name;
    const char* baseName;
    unsigned attributes;
    unsigned uniforms;
    unsigned capabilities;
};

constexpr unsigned meshVertexInputs =
    VertexAttribute::Position | VertexAttribute::Normal | VertexAttribute::TexCoords | VertexAttribute::MaterialId;
constexpr unsigned modelMatrices = Uniform::ModelMatrix | Uniform::NormalMatrix | Uniform::ModelViewProjection;

// Row order is part of the data: the enum value is used directly as the index, so ShadowMap, value
// 6, must be the seventh row.
constexpr CatalogueRow catalogue[] = {
    {ShaderManager::ShaderName::Default, "shader", VertexAttribute::Position | VertexAttribute::Normal,
     modelMatrices, 0},
    {ShaderManager::ShaderName::DeferredGeometry, "DeferredGeometryShader", meshVertexInputs,
     modelMatrices | Uniform::ColorMaps | Uniform::CubeMap, Capability::SkipsClippedClusters},
    {ShaderManager::ShaderName::DeferredSkyBox, "DeferredSkyBoxShader", VertexAttribute::Position,
     Uniform::ModelViewProjection | Uniform::CubeMap, 0},
    {ShaderManager::ShaderName::SpaceDust, "SpaceDustShader", meshVertexInputs,
     modelMatrices | Uniform::ColorMaps | Uniform::Time | Uniform::RandomNumber, Capability::TransformFeedback},
    {ShaderManager::ShaderName::LensFlare, "LensFlareShader", 0, Uniform::ModelViewProjection | Uniform::ColorMaps,
     Capability::LensFlare},
    {ShaderManager::ShaderName::PostProcessBloom, "PostProcessBloom", meshVertexInputs,
     Uniform::ModelViewProjection | Uniform::ColorMap | Uniform::ColorMapRect | Uniform::Time, 0},
    {ShaderManager::ShaderName::ShadowMap, "ShadowMap", VertexAttribute::Position, modelMatrices,
     Capability::SkipsClippedClusters},
};

// Rows are looked up by the program's number.
constexpr bool catalogueInNameOrder() {
    for (int i = 0; i < int(sizeof(catalogue) / sizeof(catalogue[0])); ++i)
        if (int(catalogue[i].name) != i) return false;
    return true;
}
static_assert(catalogueInNameOrder(), "catalogue rows must follow ShaderName values");
// The order check alone would still pass if the last row were left out, and a lookup of that name
// would then read past the end of the table.
static_assert(sizeof(catalogue) / sizeof(catalogue[0]) == 7, "one row per program");

Shader* constructShader(const CatalogueRow& row) {
    // The concrete type matters to callers: the main render pass casts the DeferredGeometry
    // program to DeferredGeometryShader.
    switch (row.name) {
    // The two G-buffer programs assemble their sources themselves.
    case ShaderManager::ShaderName::DeferredGeometry: return new DeferredGeometryShader();
    case ShaderManager::ShaderName::DeferredSkyBox: return new DeferredSkyBoxShader();
    default: return new Shader(row.baseName, true);
    }
}

}  // namespace

ShaderManager::ShaderManager()
    : postMessage([](const std::string& message) { std::cout << message << std::endl; }) {}

ShaderManager::~ShaderManager() { deleteAllShaders(); }

Shader* ShaderManager::activateShader(ShaderName name) {
    auto found = shaders.find(name);
    Shader* shader = found != shaders.end() ? found->second : (shaders[name] = buildShader(name));
    activateShader(shader);
    return shader;
}

void ShaderManager::activateShader(Shader* program) {
    // GL's current program and the remembered pointer change together, so uniform setters and mesh
    // draws address the same program.
    program->use();
    currentShader = program;
}

void ShaderManager::applyCatalogueBits(ShaderName name, Shader* program) {
    const CatalogueRow& row = catalogue[int(name)];
    program->setVertexAttributes(row.attributes);
    program->setUniforms(row.uniforms);
    program->setCapabilities(row.capabilities);
}

Shader* ShaderManager::buildShader(ShaderName name) {
    Shader* shader = constructShader(catalogue[int(name)]);
    // The bits must be set before assemble(), because they decide whether a geometry stage is
    // compiled and whether feedback varyings are declared before linking.
    applyCatalogueBits(name, shader);
    shader->assemble();
    return shader;
}

void ShaderManager::reloadAllShaders() {
    deleteAllShaders();
    // Whoever keeps a program pointer can compare this count with the one noted earlier to learn
    // that the pointer is stale.
    ++reloads;
    postMessage("Reloaded all Shaders.");
}

void ShaderManager::deleteAllShaders() {
    // Only programs in the map are deleted; one activated by pointer stays with its caller.
    for (auto& entry : shaders) delete entry.second;
    shaders.clear();
    // Until the next activation activeShader() returns null, which its users have to expect.
    currentShader = nullptr;
}
