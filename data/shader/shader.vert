#version 440 core
// Plain shaded drawing for debug views: world position and normal to the fragment stage.

in vec4 vertexPosition;
in vec4 vertexNormal;

uniform mat4 modelMatrix;
uniform mat3 normalMatrix;
uniform mat4 modelViewProjectionMatrix;

out vec3 vWorldPosition;
out vec3 vWorldNormal;

void main(void) {
    vWorldPosition = (modelMatrix * vertexPosition).xyz;
    vWorldNormal = normalMatrix * vertexNormal.xyz;
    gl_Position = modelViewProjectionMatrix * vertexPosition;
}
