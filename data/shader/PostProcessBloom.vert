#version 440 core
// Full-screen steps: the screen quad is already in normalised device coordinates;
// the fragment stage works in pixels.

in vec4 vertexPosition;

uniform mat4 modelViewProjectionMatrix;

void main(void) {
    gl_Position = modelViewProjectionMatrix * vertexPosition;
}
