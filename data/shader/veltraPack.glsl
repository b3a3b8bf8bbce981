// Packing of the G-buffer texel, spliced after the version line of the two
// G-buffer programs. One texel holds four 32-bit words:
//   x  distance from the camera position to the surface, as float bits
//   y  world-space normal as signed bytes x, y, z (value * 127), byte 3 zero
//   z  albedo as unsigned bytes r, g, b (value * 255), byte 3 zero
//   w  material index; skyMaterialIndex marks the sky
// Byte 0 is the least significant byte of a word.

const uint skyMaterialIndex = 1000000u;
const int materialCapacity = 100;

uint packDistance(float distance) {
    return floatBitsToUint(distance);
}

uint packNormal(vec3 normal) {
    return packSnorm4x8(vec4(normal, 0.0)) & 0x00FFFFFFu;
}

uint packAlbedo(vec3 colour) {
    return packUnorm4x8(vec4(colour, 0.0)) & 0x00FFFFFFu;
}

// Red, green, blue, alpha bytes of a packed material colour as 0..1 floats.
vec4 unpackColourBytes(uint rgba) {
    return unpackUnorm4x8(rgba);
}

uvec4 packGeometryTexel(float distance, vec3 normal, vec3 colour, uint materialIndex) {
    return uvec4(packDistance(distance), packNormal(normal), packAlbedo(colour), materialIndex);
}
