#version 440 core
// Light-space pass: the light camera's clip-space w travels to the fragment stage.
// w is affine in the vertex position, so perspective-correct interpolation keeps it exact.

in vec4 vertexPosition;

uniform mat4 modelViewProjectionMatrix;

out float vLightDepth;

void main(void) {
    gl_Position = modelViewProjectionMatrix * vertexPosition;
    vLightDepth = gl_Position.w;
}
