/*
 * Reads the general program's files, fixes the step's mode in the fragment text with preprocessor
 * definitions, and assembles the result inside the constructor. The definitions have to be in
 * place before assemble(), which compiles the text.
 */
#include "gl/PostProcessStepShader.h"

PostProcessStepShader::PostProcessStepShader(int mode, bool withGlare) : Shader("PostProcessBloom", true) {
    fragmentSource = specialise(fragmentSource, mode, withGlare);
    // Renamed only after the base class has used the shared name to find the files; mode 2 with
    // glare appears in error messages as PostProcessBloom.mode2+glare.
    name = "PostProcessBloom.mode" + std::to_string(mode) + (withGlare ? "+glare" : "");
    setVertexAttributes(VertexAttribute::Position | VertexAttribute::Normal | VertexAttribute::TexCoords |
                        VertexAttribute::MaterialId);
    setUniforms(Uniform::ModelViewProjection | Uniform::ColorMap | Uniform::ColorMapRect | Uniform::Time);
    assemble();
}

PostProcessStepShader::~PostProcessStepShader() = default;

std::string PostProcessStepShader::specialise(const std::string& fragmentSource, int mode, bool withGlare) {
    std::string definitions = "#define STEP_MODE " + std::to_string(mode) + "\n";
    if (withGlare) definitions += "#define WITH_GLARE\n";
    // The version directive must stay first; a source without one gets the
    // definitions in front and fails to compile as the unspecialised one would.
    const std::size_t endOfVersion = fragmentSource.find('\n');
    if (fragmentSource.compare(0, 8, "#version") != 0 || endOfVersion == std::string::npos)
        return definitions + fragmentSource;
    // For mode 2 the line "#define STEP_MODE 2" becomes the second line of the text.
    return fragmentSource.substr(0, endOfVersion + 1) + definitions + fragmentSource.substr(endOfVersion + 1);
}
