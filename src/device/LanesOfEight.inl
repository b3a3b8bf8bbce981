// The lane type of eight lanes in AVX2 registers: a kernel written over lanes
// (Float, Int, Words, Mask and the functions below) computes eight pixels or
// texels at once with it, and one with LanesOfOne.inl. Included inside a kernel
// file's AVX2 region (device/Avx2Code.h), after <immintrin.h>.
//
// Each operation is one instruction per lane that rounds as the scalar
// operation does; nothing fuses a product with a sum, so both lane types make
// the same bytes from the same code.

constexpr int kLanes = 8;

// (Plain data: constructors would need the region's target too, and these are
// made everywhere.)
struct Float {
    __m256 v;
};
struct Int {
    __m256i v;
};
struct Words {
    __m256i v;
};
struct Mask {
    __m256 v;
};

inline Float splatFloat(float x) { return {_mm256_set1_ps(x)}; }
inline Words splatWords(uint32_t x) { return {_mm256_set1_epi32(int(x))}; }

inline Float operator+(Float a, Float b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Float operator-(Float a, Float b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Float operator*(Float a, Float b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Float operator/(Float a, Float b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Float operator*(Float a, float b) { return a * splatFloat(b); }
inline Float operator+(Float a, float b) { return a + splatFloat(b); }
inline Float operator-(Float a, float b) { return a - splatFloat(b); }
inline Mask operator>(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }

inline Words operator>>(Words a, int n) { return {_mm256_srli_epi32(a.v, n)}; }
inline Words operator<<(Words a, int n) { return {_mm256_slli_epi32(a.v, n)}; }
inline Words operator&(Words a, Words b) { return {_mm256_and_si256(a.v, b.v)}; }
inline Words operator|(Words a, Words b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Words operator&(Words a, uint32_t b) { return a & splatWords(b); }
inline Words operator+(Words a, Words b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Words operator-(Words a, Words b) { return {_mm256_sub_epi32(a.v, b.v)}; }
inline Mask both(Mask a, Mask b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Mask either(Mask a, Mask b) { return {_mm256_or_ps(a.v, b.v)}; }
// Lanes of b that are not lanes of a.
inline Mask andNot(Mask a, Mask b) { return {_mm256_andnot_ps(a.v, b.v)}; }
inline Mask lanesWhere(bool b) { return {_mm256_castsi256_ps(_mm256_set1_epi32(b ? -1 : 0))}; }
inline Int operator>>(Int a, int n) { return {_mm256_srai_epi32(a.v, n)}; }

inline Int asSigned(Words w) { return {w.v}; }
inline Words asWords(Int i) { return {i.v}; }
inline Float toFloat(Int i) { return {_mm256_cvtepi32_ps(i.v)}; }
inline Float toFloat(Words w) { return {_mm256_cvtepi32_ps(w.v)}; }
inline Float asFloat(Words w) { return {_mm256_castsi256_ps(w.v)}; }
inline Int truncateToInt(Float f) { return {_mm256_cvttps_epi32(f.v)}; }

inline Float maxOf(Float a, Float b) { return {_mm256_max_ps(a.v, b.v)}; }
inline Float minOf(Float a, Float b) { return {_mm256_min_ps(a.v, b.v)}; }
inline Float absOf(Float a) { return {_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))}; }
inline Float orZero(Mask keep, Float a) { return {_mm256_and_ps(keep.v, a.v)}; }
inline bool any(Mask m) { return _mm256_movemask_ps(m.v) != 0; }
inline bool all(Mask m) { return _mm256_movemask_ps(m.v) == 0xFF; }

inline Words floatBits(Float f) { return {_mm256_castps_si256(f.v)}; }
// a >= b and a < b, false where either is NaN.
inline Mask atLeast(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask below(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
// a <= b, false where either is NaN; not (a < b), true where either is.
inline Mask atMost(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline Mask notBelow(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_NLT_UQ)}; }
inline Float select(Mask m, Float ifSet, Float otherwise) { return {_mm256_blendv_ps(otherwise.v, ifSet.v, m.v)}; }
inline Float sqrtOf(Float a) { return {_mm256_sqrt_ps(a.v)}; }
inline Float floorOf(Float a) { return {_mm256_floor_ps(a.v)}; }
// Unsigned a < b: the signed comparison after flipping the sign bits.
inline Mask unsignedBelow(Words a, uint32_t b) {
    const __m256i flip = _mm256_set1_epi32(int(0x80000000u));
    return {_mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(int(b ^ 0x80000000u)), _mm256_xor_si256(a.v, flip)))};
}
inline Words laneIndices() { return {_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)}; }
inline Words minSigned(Words a, Words b) { return {_mm256_min_epi32(a.v, b.v)}; }
inline Mask signedGreater(Words a, Words b) { return {_mm256_castsi256_ps(_mm256_cmpgt_epi32(a.v, b.v))}; }
inline Mask equal(Words a, Words b) { return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))}; }
inline Words onlyWhere(Mask keep, Words a) { return {_mm256_and_si256(_mm256_castps_si256(keep.v), a.v)}; }
// Bit i set where lane i is.
inline int laneBits(Mask m) { return _mm256_movemask_ps(m.v); }

// Bytes 0-2 of each word as signed 16-bit numbers in pairs: bytes 0 and 2 in
// one word, byte 1 beside a zero in the other (byte 3 dropped), ready to be
// dotted with another's in two multiply-adds.
struct SignedBytes3 {
    __m256i evenBytes, oddBytes;
};
inline SignedBytes3 signedBytes3(Words w) {
    return {_mm256_srai_epi16(_mm256_slli_epi16(w.v, 8), 8),
            _mm256_and_si256(_mm256_srai_epi16(w.v, 8), _mm256_set1_epi32(0xFFFF))};
}
// The dot product of a's bytes with bytes 0-2 of b, a whole number.
inline Float dotSignedBytes3(const SignedBytes3& a, Words b) {
    const __m256i even = _mm256_srai_epi16(_mm256_slli_epi16(b.v, 8), 8), odd = _mm256_srai_epi16(b.v, 8);
    return {_mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_madd_epi16(even, a.evenBytes), _mm256_madd_epi16(odd, a.oddBytes)))};
}

inline Words gatherWords(const int32_t* table, Words index) { return {_mm256_i32gather_epi32(table, index.v, 4)}; }
// Lanes outside `valid` read nothing and are 0.
inline Float gatherFloats(const float* table, Words index, Mask valid) {
    return {_mm256_mask_i32gather_ps(_mm256_setzero_ps(), table, index.v, valid.v, 4)};
}
inline Words loadWords(const uint32_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
// The first `count` lanes; the memory of the others is not touched.
inline void storeFirstWords(uint32_t* p, Words a, int count) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(count), laneIndices().v), a.v);
}
inline Float loadFloats(const float* p) { return {_mm256_loadu_ps(p)}; }
inline void storeFloats(float* p, Float a) { _mm256_storeu_ps(p, a.v); }
inline void storeWords(uint32_t* p, Words a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }

// The two words of eight texels side by side, as words of their first and
// second halves (texel order in both).
inline void loadTexelWords(const device::uint2* texels, Words* first, Words* second) {
    const float* words = reinterpret_cast<const float*>(texels);
    const __m256 a = _mm256_loadu_ps(words), b = _mm256_loadu_ps(words + 8);
    *first = {_mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _MM_SHUFFLE(3, 1, 2, 0))};
    *second = {_mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                        _MM_SHUFFLE(3, 1, 2, 0))};
}
// Loads are cheaper than gathers: where each lane's data lies side by side in
// memory, the lanes' vectors are loaded whole and turned into one vector per
// element. out[k] holds element k of the four floats at each lane's address.
inline void loadColumns4(const float* const at[8], Float out[4]) {
    __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[0])), _mm_loadu_ps(at[4]), 1);
    __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[1])), _mm_loadu_ps(at[5]), 1);
    __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[2])), _mm_loadu_ps(at[6]), 1);
    __m256 d = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[3])), _mm_loadu_ps(at[7]), 1);
    __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    out[0] = {_mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0))};
    out[1] = {_mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2))};
    out[2] = {_mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0))};
    out[3] = {_mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2))};
}

// The same for eight floats at each lane's address.
inline void loadColumns8(const float* const at[8], Float out[8]) {
    __m256 r[8];
    for (int lane = 0; lane < 8; ++lane) r[lane] = _mm256_loadu_ps(at[lane]);
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = {_mm256_permute2f128_ps(u[k], u[k + 4], 0x20)};
        out[k + 4] = {_mm256_permute2f128_ps(u[k], u[k + 4], 0x31)};
    }
}

// Lane i gets the words of texel i / 2: four texels side by side, each shared
// by two neighbouring lanes, in one load.
inline void loadPairedTexelWords(const device::uint2* texels, Words* first, Words* second) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
    *first = {_mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6))};
    *second = {_mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7))};
}

inline void storeTexelWords(device::uint2* texels, Words first, Words second) {
    const __m256i low = _mm256_unpacklo_epi32(first.v, second.v), high = _mm256_unpackhi_epi32(first.v, second.v);
    __m256i* at = reinterpret_cast<__m256i*>(texels);
    _mm256_storeu_si256(at, _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(low, high, 0x31));
}
