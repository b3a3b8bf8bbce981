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

inline Words floatBits(Float f) {
    uint32_t w;
    __builtin_memcpy(&w, &f, sizeof w);
    return w;
}
// a >= b and a < b, false where either is NaN.
inline Mask atLeast(Float a, Float b) { return a >= b; }
inline Mask below(Float a, Float b) { return a < b; }
inline Mask signedGreater(Words a, Words b) { return Int(a) > Int(b); }
inline Mask equal(Words a, Words b) { return a == b; }
inline Words onlyWhere(Mask keep, Words a) { return keep ? a : 0u; }
// Bit i set where lane i is.
inline int laneBits(Mask m) { return m ? 1 : 0; }

inline Words gatherWords(const int32_t* table, Words index) { return Words(table[index]); }
inline Words loadWords(const uint32_t* p) { return *p; }
inline Float loadFloats(const float* p) { return *p; }
inline void storeFloats(float* p, Float a) { *p = a; }
inline void storeWords(uint32_t* p, Words a) { *p = a; }

// The two words of kLanes texels side by side, as words of their first and
// second halves.
inline void loadTexelWords(const device::uint2* texels, Words* first, Words* second) {
    *first = texels->x;
    *second = texels->y;
}
inline void storeTexelWords(device::uint2* texels, Words first, Words second) { *texels = {first, second}; }
