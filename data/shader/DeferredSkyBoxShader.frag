// G-buffer pass for the sky, fragment stage. The program puts its version line
// and the packing functions in front of this text.

// Farther than any scene surface; only the indirect-light upsampling compares it.
const float skyDistance = 1000.0;

uniform samplerCube cubeMap;
uniform vec3 cameraPosition;

in vec3 vVaryingTexCoords;

out uvec4 vFragColor;

void main(void) {
    vec3 direction = normalize(vVaryingTexCoords);
    vec3 colour = texture(cubeMap, direction).rgb;
    // The sky's normal faces the viewer: a zero normal would cost sky pixels their indirect weights.
    vFragColor = packGeometryTexel(skyDistance, -direction, colour, skyMaterialIndex);
}
