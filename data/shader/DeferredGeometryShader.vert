// G-buffer pass, vertex stage. The program puts its version line in front.

in vec4 vertexPosition;
in vec4 vertexNormal;
in vec2 vertexTexCoords;
in int vertexMaterialId;

uniform mat4 modelMatrix;
uniform mat3 normalMatrix;
uniform mat4 modelViewProjectionMatrix;

out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec2 vTexCoords;
flat out int vMaterialIndex;

void main(void) {
    vWorldPosition = (modelMatrix * vertexPosition).xyz;
    // normalMatrix is the model's upper 3 x 3; its inverse transpose keeps
    // normals perpendicular under non-uniform scale.
    vWorldNormal = transpose(inverse(normalMatrix)) * vertexNormal.xyz;
    vTexCoords = vertexTexCoords;
    vMaterialIndex = vertexMaterialId;
    gl_Position = modelViewProjectionMatrix * vertexPosition;
}
