// The lane type of one lane: kernels written over lanes (see LanesOfEight.inl)
// run on plain floats and words with it. Included inside a kernel file's
// portable namespace, after <cmath> and <cstdint>.
//
// Every operation rounds and orders as its eight-lane form: maxOf and minOf
// make the comparisons the vector instructions make, also for NaN.

constexpr int kLanes = 1;

using Float = float;
using Int = int32_t;     // signed words: arithmetic shifts
using Words = uint32_t;  // unsigned words: logical shifts
using Mask = bool;

inline Float splatFloat(float x) { return x; }
inline Words splatWords(uint32_t x) { return x; }

inline Int asSigned(Words w) { return Int(w); }
inline Words asWords(Int i) { return Words(i); }
inline Float toFloat(Int i) { return Float(i); }
inline Float toFloat(Words w) { return Float(Int(w)); }
inline Float asFloat(Words w) {
    float f;
    __builtin_memcpy(&f, &w, sizeof f);
    return f;
}
// Toward zero; the value must fit.
inline Int truncateToInt(Float f) { return Int(f); }

// (a > b) ? a : b and (a < b) ? a : b: the second operand where either is NaN.
inline Float maxOf(Float a, Float b) { return a > b ? a : b; }
inline Float minOf(Float a, Float b) { return a < b ? a : b; }
inline Float absOf(Float a) { return std::fabs(a); }
inline Float orZero(Mask keep, Float a) { return keep ? a : 0.0f; }
inline bool any(Mask m) { return m; }
inline bool all(Mask m) { return m; }

inline Words floatBits(Float f) {
    uint32_t w;
    __builtin_memcpy(&w, &f, sizeof w);
    return w;
}
// a >= b and a < b, false where either is NaN.
inline Mask atLeast(Float a, Float b) { return a >= b; }
inline Mask below(Float a, Float b) { return a < b; }
// a <= b, false where either is NaN; not (a < b), true where either is.
inline Mask atMost(Float a, Float b) { return a <= b; }
inline Mask notBelow(Float a, Float b) { return !(a < b); }
inline Mask lanesWhere(bool b) { return b; }
inline Mask both(Mask a, Mask b) { return a && b; }
inline Mask either(Mask a, Mask b) { return a || b; }
// Lanes of b that are not lanes of a.
inline Mask andNot(Mask a, Mask b) { return !a && b; }
inline Float select(Mask m, Float ifSet, Float otherwise) { return m ? ifSet : otherwise; }
inline Float sqrtOf(Float a) { return std::sqrt(a); }
inline Float floorOf(Float a) { return std::floor(a); }
inline Mask unsignedBelow(Words a, uint32_t b) { return a < b; }
inline Words laneIndices() { return 0u; }
inline Words minSigned(Words a, Words b) { return Int(a) < Int(b) ? a : b; }
inline Mask signedGreater(Words a, Words b) { return Int(a) > Int(b); }
inline Mask equal(Words a, Words b) { return a == b; }
inline Words onlyWhere(Mask keep, Words a) { return keep ? a : 0u; }
// Bit i set where lane i is.
inline int laneBits(Mask m) { return m ? 1 : 0; }

// Bytes 0-2 of a word as signed numbers, ready to be dotted with another's.
struct SignedBytes3 {
    Int x, y, z;
};
inline SignedBytes3 signedBytes3(Words w) {
    return {asSigned(w << 24) >> 24, asSigned(w << 16) >> 24, asSigned(w << 8) >> 24};
}
// The dot product of a's bytes with bytes 0-2 of b, a whole number.
inline Float dotSignedBytes3(const SignedBytes3& a, Words b) {
    const SignedBytes3 c = signedBytes3(b);
    return Float(a.x * c.x + a.y * c.y + a.z * c.z);
}

inline Words gatherWords(const int32_t* table, Words index) { return Words(table[index]); }
inline Float gatherFloats(const float* table, Words index, Mask valid) { return valid ? table[index] : 0.0f; }
inline Words loadWords(const uint32_t* p) { return *p; }
// The first `count` lanes (here: the one).
inline void storeFirstWords(uint32_t* p, Words a, int count) {
    if (count > 0) *p = a;
}
// out[k]: element k of the floats at each lane's address.
inline void loadColumns4(const float* const at[1], Float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = at[0][k];
}
inline void loadColumns8(const float* const at[1], Float out[8]) {
    for (int k = 0; k < 8; ++k) out[k] = at[0][k];
}
inline Float loadFloats(const float* p) { return *p; }
inline void storeFloats(float* p, Float a) { *p = a; }
inline void storeWords(uint32_t* p, Words a) { *p = a; }

// The two words of kLanes texels side by side, as words of their first and
// second halves.
inline void loadTexelWords(const device::uint2* texels, Words* first, Words* second) {
    *first = texels->x;
    *second = texels->y;
}
// Lane i gets the words of texel i / 2.
inline void loadPairedTexelWords(const device::uint2* texels, Words* first, Words* second) {
    loadTexelWords(texels, first, second);
}
inline void storeTexelWords(device::uint2* texels, Words first, Words second) { *texels = {first, second}; }
