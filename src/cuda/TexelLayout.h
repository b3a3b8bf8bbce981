#pragma once
// The two texels the kernels hand each other, bit by bit, and the helpers that
// pack and unpack them. Every kernel, test and benchmark that reads a texel's
// fields goes through these; the vector kernels decode their lanes with the
// very same functions (TexelDecoding.inl, compiled once per lane type).
//
// G-buffer texel, four words:
//   x  distance from the camera (float bits)
//   y  normal as signed bytes 0-2 (value / 127), byte 3 unused
//   z  albedo as unsigned bytes 0-2 (value / 255), byte 3 unused
//   w  material index
// Ray-cast texel, two words:
//   x  the surface normal's signed bytes 0-2 (as in the G-buffer), red in byte 3
//   y  green in byte 0, blue in byte 1, depth code in bytes 2-3
#include <cstdint>

#include "device/VectorTypes.h"

using GeometryTexel = device::uint4;
using RayCastTexel = device::uint2;

namespace texel {

// A ray-cast texel's depth is a 16-bit code in units of 100 / 65536 scene units.
constexpr float kDepthUnit = 100.0f / 65536.0f;
constexpr float kDepthCodesPerUnit = 1.0f / kDepthUnit;
constexpr uint32_t kLargestDepthCode = 0xFFFFu;
static_assert(kDepthCodesPerUnit == 655.36f, "codes per scene unit");

// The colour bytes of each ray-cast word: the filter rewrites only these.
constexpr uint32_t kColourBitsOfWord0 = 0xFF000000u;
constexpr uint32_t kColourBitsOfWord1 = 0x0000FFFFu;
constexpr uint32_t kNormalBits = 0x00FFFFFFu;

// The decoders over one word, shared with the lane types of the vector kernels.
using Words = uint32_t;
using Int = int32_t;
using Float = float;
inline Int asSigned(Words w) { return Int(w); }
inline Float toFloat(Int i) { return Float(i); }
inline Float toFloat(Words w) { return Float(w); }
inline Float asFloat(Words w) {
    float f;
    __builtin_memcpy(&f, &w, sizeof f);
    return f;
}
#include "cuda/TexelDecoding.inl"

constexpr RayCastTexel makeRayCastTexel(uint32_t normalBytes, uint32_t red, uint32_t green, uint32_t blue,
                                        uint32_t depthCode) {
    return {(normalBytes & kNormalBits) | (red & 0xFFu) << 24,
            (green & 0xFFu) | (blue & 0xFFu) << 8 | depthCode << 16};
}

// `target` with the colour bytes of `colour` and its own normal and depth.
constexpr RayCastTexel withColourOf(const RayCastTexel& target, const RayCastTexel& colour) {
    return {(target.x & ~kColourBitsOfWord0) | (colour.x & kColourBitsOfWord0),
            (target.y & ~kColourBitsOfWord1) | (colour.y & kColourBitsOfWord1)};
}

inline GeometryTexel makeGeometryTexel(float distance, uint32_t normalBytes, uint32_t albedoBytes,
                                       uint32_t materialIndex) {
    uint32_t bits;
    __builtin_memcpy(&bits, &distance, sizeof bits);
    return {bits, normalBytes & kNormalBits, albedoBytes & kNormalBits, materialIndex};
}

// Three signed or unsigned bytes in one word, byte 0 first.
constexpr uint32_t packBytes(int b0, int b1, int b2) {
    return (uint32_t(b0) & 0xFFu) | (uint32_t(b1) & 0xFFu) << 8 | (uint32_t(b2) & 0xFFu) << 16;
}

// Stands in for ray-cast texels outside the half-resolution image: zero normal
// (so it weighs nothing), black, the largest depth code.
constexpr RayCastTexel kOutsideRayCastTexel = makeRayCastTexel(0, 0, 0, 0, kLargestDepthCode);
static_assert(kOutsideRayCastTexel.x == 0u && kOutsideRayCastTexel.y == 0xFFFF0000u, "outside texel");

}  // namespace texel
