#version 440 core
// Colours a surface by its normal, darkened where it turns away from the viewer.

uniform vec3 cameraPosition;

in vec3 vWorldPosition;
in vec3 vWorldNormal;

out vec4 vFragColor;

void main(void) {
    vec3 normal = normalize(vWorldNormal);
    vec3 toCamera = cameraPosition - vWorldPosition;
    float facing = dot(toCamera, toCamera) > 0.0 ? abs(dot(normal, normalize(toCamera))) : 1.0;
    vec3 base = 0.5 + 0.5 * normal;
    vFragColor = vec4(base * (0.3 + 0.7 * facing), 1.0);
}
