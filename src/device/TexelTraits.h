#pragma once
// How a texture fetch turns stored texels into its result: in the element
// type as stored, or (normalised-float read mode) as floats in [0, 1] for
// unsigned and [-1, 1] for signed channels. Only float results can be blended
// by linear filtering; integer results are always point-sampled.
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "device/VectorTypes.h"

namespace device {

enum cudaTextureReadMode {
    cudaReadModeElementType = 0,
    cudaReadModeNormalizedFloat = 1,
};

namespace detail {

template <class T>
inline T loadUnaligned(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Integer texels widened to floats, not yet scaled.
inline float widen(unsigned char v) { return v; }
inline float widen(signed char v) { return v; }
inline float widen(unsigned short v) { return v; }
inline float2 widen(const uchar2& v) { return {float(v.x), float(v.y)}; }
inline float2 widen(const ushort2& v) { return {float(v.x), float(v.y)}; }
#if defined(__SSE2__)
// Four bytes to four floats in one conversion instead of four.
inline float4 widen(const uchar4& v) {
    unsigned bits;
    std::memcpy(&bits, &v, 4);
    __m128i zero = _mm_setzero_si128();
    __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), zero), zero);
    float4 r;
    _mm_storeu_ps(&r.x, _mm_cvtepi32_ps(words));
    return r;
}
inline float4 widen(const char4& v) {
    unsigned bits;
    std::memcpy(&bits, &v, 4);
    __m128i bytes = _mm_cvtsi32_si128(int(bits));
    // Each byte to the top of a 32-bit lane, then shift down with its sign.
    __m128i high = _mm_unpacklo_epi16(_mm_setzero_si128(), _mm_unpacklo_epi8(_mm_setzero_si128(), bytes));
    float4 r;
    _mm_storeu_ps(&r.x, _mm_cvtepi32_ps(_mm_srai_epi32(high, 24)));
    return r;
}
#else
inline float4 widen(const uchar4& v) { return {float(v.x), float(v.y), float(v.z), float(v.w)}; }
inline float4 widen(const char4& v) { return {float(v.x), float(v.y), float(v.z), float(v.w)}; }
#endif
inline float4 widen(const ushort4& v) { return {float(v.x), float(v.y), float(v.z), float(v.w)}; }

inline float clampBelow(float v) { return v < -1.0f ? -1.0f : v; }
inline float4 clampBelow(const float4& v) {
    return {clampBelow(v.x), clampBelow(v.y), clampBelow(v.z), clampBelow(v.w)};
}

template <class T>
constexpr bool isFloatTexel =
    std::is_same<T, float>::value || std::is_same<T, float2>::value || std::is_same<T, float4>::value;

}  // namespace detail

template <class T, cudaTextureReadMode Mode>
struct TexelTraits;

// Element type: the texel as stored.
template <class T>
struct TexelTraits<T, cudaReadModeElementType> {
    using Result = T;
    static constexpr bool filterable = detail::isFloatTexel<T>;
    static Result load(const unsigned char* p) { return detail::loadUnaligned<T>(p); }
    static Result finish(const Result& r) { return r; }
};

// Normalised float: texels are widened on load and scaled once after blending.
template <class T>
struct TexelTraits<T, cudaReadModeNormalizedFloat> {
    using Result = decltype(detail::widen(T{}));
    static constexpr bool filterable = true;
    static Result load(const unsigned char* p) { return detail::widen(detail::loadUnaligned<T>(p)); }
    static Result finish(const Result& r) {
        if constexpr (std::is_same<T, unsigned char>::value || std::is_same<T, uchar2>::value ||
                      std::is_same<T, uchar4>::value) {
            return r * (1.0f / 255.0f);
        } else if constexpr (std::is_same<T, unsigned short>::value || std::is_same<T, ushort2>::value ||
                             std::is_same<T, ushort4>::value) {
            return r * (1.0f / 65535.0f);
        } else {
            return detail::clampBelow(r * (1.0f / 127.0f));  // -128 reads as -1
        }
    }
};

}  // namespace device
