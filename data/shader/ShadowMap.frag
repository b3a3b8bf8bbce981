#version 440 core
// Writes the two moments of the light depth (w, w squared) for variance shadow mapping.

in float vLightDepth;

out vec4 vFragColor;

void main(void) {
    vFragColor = vec4(vLightDepth, vLightDepth * vLightDepth, 0.0, 1.0);
}
