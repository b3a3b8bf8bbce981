// The fields of the G-buffer and ray-cast texels (layout in TexelLayout.h),
// written over a lane type: `Words` (unsigned words, logical shifts), `Int`
// (signed words, arithmetic shifts) and `Float`, with asSigned, toFloat,
// asFloat and the operators of Words with a shift count or an unsigned
// constant and of Float with a float. TexelLayout.h includes this file for
// single words; the vector kernels include it inside their instruction set's
// region after their lane type, so each decoder has one definition for every
// width.

// ---- Bytes of a word ----

inline Words byteOf(Words w, int byte) { return (w >> (8 * byte)) & 0xFFu; }
inline Int signedByteOf(Words w, int byte) { return asSigned(w << (24 - 8 * byte)) >> 24; }

// ---- G-buffer texel ----

inline Float geometryDistance(Words x) { return asFloat(x); }
// Component `axis` (0-2) of the normal, in [-1, 1].
inline Float geometryNormal(Words y, int axis) { return toFloat(signedByteOf(y, axis)) * (1.0f / 127.0f); }
// Channel `channel` (0-2) of the albedo, in [0, 1].
inline Float geometryAlbedo(Words z, int channel) { return toFloat(byteOf(z, channel)) * (1.0f / 255.0f); }

// ---- Ray-cast texel ----

// Component `axis` of the normal as the signed byte it is stored as (-127 ... 127).
inline Int rayCastNormalByte(Words x, int axis) { return signedByteOf(x, axis); }
inline Float rayCastNormal(Words x, int axis) { return toFloat(rayCastNormalByte(x, axis)) * (1.0f / 127.0f); }
// Colour channels in byte units (0 ... 255).
inline Words rayCastRed(Words x) { return x >> 24; }
inline Words rayCastGreen(Words y) { return y & 0xFFu; }
inline Words rayCastBlue(Words y) { return (y >> 8) & 0xFFu; }
inline Words depthCodeOf(Words y) { return y >> 16; }
// The depth in scene units.
inline Float rayCastDepth(Words y) { return toFloat(depthCodeOf(y)) * texel::kDepthUnit; }
