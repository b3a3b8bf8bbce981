// G-buffer pass, fragment stage. The program puts its version line and the
// packing functions in front of this text.

// Texture references of the materials, one array per field (a material's
// index selects element j of every array).
struct TextureReferences {
    int textureIndex[materialCapacity];
    int width[materialCapacity];
    int height[materialCapacity];
    int textureArrayNo[materialCapacity];
};

// The material list, one 32-bit word of each material record per member, in
// record order. Filled once from the material registry.
layout(std140) uniform Materials {
    TextureReferences diffuseTextures;
    TextureReferences normalMapTextures;
    uint diffuseRGBA[materialCapacity];
    float phongExponents[materialCapacity];
    int types[materialCapacity];
} materials;

const int texturedMaterial = 1;

#ifdef SIZE_CLASS_PER_FRAGMENT
// Reference form: every fragment picks its material's size-class array, so a
// SIMD rasteriser samples all four. Tests and benchmarks compare against it.
layout(binding = 0) uniform sampler2DArray materialTextures256;
layout(binding = 1) uniform sampler2DArray materialTextures512;
layout(binding = 2) uniform sampler2DArray materialTextures1024;
layout(binding = 3) uniform sampler2DArray materialTextures2048;
#else
// The size-class array of the triangles being drawn: the four arrays stay bound
// on units 0 to 3, and the program points this sampler at the unit of each run
// of triangles it draws, whose materials share that size class.
uniform sampler2DArray materialTextures;
#endif

uniform vec3 cameraPosition;

in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec2 vTexCoords;
flat in int vMaterialIndex;

out uvec4 vFragColor;

// Samples with gradients taken outside the branches on the material.
vec3 materialTexture(int material, vec2 gradientX, vec2 gradientY) {
    vec3 coordinates = vec3(vTexCoords, float(materials.diffuseTextures.textureIndex[material]));
#ifdef SIZE_CLASS_PER_FRAGMENT
    switch (materials.diffuseTextures.textureArrayNo[material]) {
    case 0: return textureGrad(materialTextures256, coordinates, gradientX, gradientY).rgb;
    case 1: return textureGrad(materialTextures512, coordinates, gradientX, gradientY).rgb;
    case 2: return textureGrad(materialTextures1024, coordinates, gradientX, gradientY).rgb;
    default: return textureGrad(materialTextures2048, coordinates, gradientX, gradientY).rgb;
    }
#else
    return textureGrad(materialTextures, coordinates, gradientX, gradientY).rgb;
#endif
}

vec3 albedo(int material) {
    vec2 gradientX = dFdx(vTexCoords);
    vec2 gradientY = dFdy(vTexCoords);
    if (material < 0 || material >= materialCapacity) return vec3(1.0, 0.0, 1.0);
    if (materials.types[material] == texturedMaterial) return materialTexture(material, gradientX, gradientY);
    return unpackColourBytes(materials.diffuseRGBA[material]).rgb;
}

void main(void) {
    float distance = length(vWorldPosition - cameraPosition);
    vFragColor = packGeometryTexel(distance, normalize(vWorldNormal), albedo(vMaterialIndex),
                                   uint(vMaterialIndex));
}
