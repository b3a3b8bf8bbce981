#version 440 core
// Full-screen steps: the screen quad is already in normalised device coordinates;
// the fragment stage works in pixels.

in vec4 vertexPosition;

// A fixed location: the pass draws with programs built from this file for one
// step each, and the screen quad feeds its matrix through the location of the
// program it activated.
layout(location = 0) uniform mat4 modelViewProjectionMatrix;

void main(void) {
    gl_Position = modelViewProjectionMatrix * vertexPosition;
}
