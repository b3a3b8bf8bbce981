/*
 * Supplies a program whose vertex text is inline and whose fragment text is read from a file; the
 * constructor stores both but does not assemble them.
 */
#include "gl/DeferredSkyBoxShader.h"

DeferredSkyBoxShader::DeferredSkyBoxShader() : Shader("DeferredSkyBoxShader", false) {
    vertexSource = vertexShaderSource();
    fragmentSource = fragmentShaderSource();
}

DeferredSkyBoxShader::~DeferredSkyBoxShader() = default;

// The normalised cube corner position is the cube-map lookup direction.
std::string DeferredSkyBoxShader::vertexShaderSource() const {
    return "#version 150\n"
           "in vec4 vertexPosition; uniform mat4 modelViewProjectionMatrix; out vec3 vVaryingTexCoords; "
           "void main(void) { vVaryingTexCoords = normalize(vertexPosition.xyz); "
           "gl_Position = modelViewProjectionMatrix * vertexPosition; }";
}

std::string DeferredSkyBoxShader::fragmentShaderSource() const {
    // GLSL wants the version directive first, so it precedes the packing text, which the base
    // constructor has already loaded.
    return "#version 440 core\n" + packingOps + readFile("DeferredSkyBoxShader.frag");
}
