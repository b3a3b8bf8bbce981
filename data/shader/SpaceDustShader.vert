#version 440 core
// Space dust. Each point carries its position, a drift direction (normal), its
// sprite scale (texture u, 0..10) and its age as a fraction of its life
// (texture v, 0..1). Mode 2 advances the points into the transform-feedback
// buffer, which is read back as mesh vertices; mode 1 draws them as sprites.

in vec4 vertexPosition;
in vec4 vertexNormal;
in vec2 vertexTexCoords;
in int vertexMaterialId;

uniform mat4 modelViewProjectionMatrix;
uniform float time;                // seconds of this advance step
uniform int shaderModeSwitch;      // 1 draw, 2 advance
uniform vec4 randomNumber;         // fresh at every activation
uniform float particleOldAge;      // seconds a point lives before it is respawned
uniform int framebufferHeight;

out vec4 transformFeedbackPosition;
out vec4 transformFeedbackNormal;
out vec2 transformFeedbackTextcoord;
flat out int transformFeedbackMaterialIndex;
out float padding;

out float vOpacity;

const int drawMode = 1;
const int advanceMode = 2;
const float dustHalfExtent = 100.0;
const float driftSpeed = 0.5;      // units per second at a unit drift direction
const float spriteSize = 0.04;     // world units per unit of sprite scale

// A number in [0, 1) from the activation's random vector and the point's index.
float scatter(float seed) {
    return fract(sin(seed * 12.9898 + float(gl_VertexID) * 78.233) * 43758.5453);
}

vec3 wrapIntoBox(vec3 position) {
    return mod(position + dustHalfExtent, 2.0 * dustHalfExtent) - dustHalfExtent;
}

void advance(void) {
    float lifetime = max(particleOldAge, 0.001);
    float age = vertexTexCoords.y + time / lifetime;
    vec3 position = vertexPosition.xyz + vertexNormal.xyz * driftSpeed * time;
    if (age >= 1.0) {
        age = fract(age);
        position = (vec3(scatter(randomNumber.x), scatter(randomNumber.y), scatter(randomNumber.z)) * 2.0 - 1.0)
                   * dustHalfExtent;
    }
    transformFeedbackPosition = vec4(wrapIntoBox(position), 1.0);
    transformFeedbackTextcoord = vec2(vertexTexCoords.x, age);
}

void main(void) {
    transformFeedbackPosition = vertexPosition;
    transformFeedbackNormal = vertexNormal;
    transformFeedbackTextcoord = vertexTexCoords;
    transformFeedbackMaterialIndex = vertexMaterialId;
    padding = 0.0;
    if (shaderModeSwitch == advanceMode) advance();

    gl_Position = modelViewProjectionMatrix * vertexPosition;
    float pixelsPerUnit = float(max(framebufferHeight, 1)) / max(gl_Position.w, 0.01);
    gl_PointSize = clamp((1.0 + vertexTexCoords.x) * spriteSize * pixelsPerUnit, 1.0, 32.0);
    // Fades in after a respawn and out before the next one.
    vOpacity = sin(3.14159265 * clamp(vertexTexCoords.y, 0.0, 1.0));
}
