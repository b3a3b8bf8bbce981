/*
 * Gives device code plain structs whose size and alignment are set by their declarations and, for
 * the main ones, checked at compile time, so a record can be shared as bytes without converting
 * its fields. Values are built through the make_ functions and combined through operators that
 * macros stamp out for the float types. float4 takes its own path where SSE2 exists: its operators
 * load four components into one register, which ties them to the type's 16-byte alignment. Nothing
 * here keeps state, so calls can come in any order.
 */
#pragma once
// Small vector types of the device code, laid out and aligned like the GPU's
// built-in vector types, so records that hold them (uniforms, lights, texels)
// have the same offsets on both sides. Float vectors get the arithmetic the
// kernels use; integer vectors are plain carriers of texel data.
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace device {

// ---- Types ----------------------------------------------------------------

struct alignas(8) float2 {
    // The 8-byte alignment shows up in records: a float2 declared after a single float starts at
    // offset 8, not 4.
    float x, y;
};
// Has no alignas on purpose of layout: at 4-byte alignment a float declared after a float3 lands
// at offset 12, and an array of float3 steps by 12 bytes. Raising the alignment would pad it to a
// larger size and shift both.
struct float3 {
    float x, y, z;
};
// The SSE operators below read and write all four floats through the address of x with aligned
// loads and stores. That needs the members to stay in this order without gaps, and every float4 to
// lie on a 16-byte boundary, also when it is reached through a cast pointer into a raw buffer.
struct alignas(16) float4 {
    float x, y, z, w;
};

struct alignas(8) int2 {
    int x, y;
};
struct int3 {
    int x, y, z;
};
struct alignas(16) int4 {
    int x, y, z, w;
};

struct alignas(8) uint2 {
    unsigned x, y;
};
struct uint3 {
    unsigned x, y, z;
};
struct alignas(16) uint4 {
    unsigned x, y, z, w;
};

struct alignas(2) uchar2 {
    unsigned char x, y;
};
struct alignas(4) uchar4 {
    unsigned char x, y, z, w;
};
// signed char is spelled out because plain char is unsigned on some platforms, where negative
// components would be lost.
struct alignas(4) char4 {
    signed char x, y, z, w;
};
struct alignas(4) ushort2 {
    unsigned short x, y;
};
struct alignas(8) ushort4 {
    unsigned short x, y, z, w;
};

// Launch dimensions: unspecified components are 1.
struct dim3 {
    unsigned x = 1, y = 1, z = 1;
    // Not explicit, so a plain number converts to a launch size: 64 becomes (64, 1, 1). The
    // defaults keep the product of the components at 1 when none is given, rather than an empty
    // launch.
    constexpr dim3(unsigned x_ = 1, unsigned y_ = 1, unsigned z_ = 1) : x(x_), y(y_), z(z_) {}
};

// These stop the build when a member or alignment change would move the offsets of records that
// hold the types.
static_assert(sizeof(float2) == 8 && alignof(float2) == 8, "float2 layout");
static_assert(sizeof(float3) == 12 && alignof(float3) == 4, "float3 layout");
static_assert(sizeof(float4) == 16 && alignof(float4) == 16, "float4 layout");
static_assert(sizeof(uint2) == 8 && alignof(uint2) == 8, "uint2 layout");
static_assert(sizeof(uint4) == 16 && alignof(uint4) == 16, "uint4 layout");
static_assert(sizeof(int2) == 8 && sizeof(int4) == 16, "int vector layout");
static_assert(sizeof(uchar4) == 4 && sizeof(char4) == 4, "byte vector layout");

// ---- Constructors ---------------------------------------------------------

inline constexpr float2 make_float2(float x, float y) { return {x, y}; }
inline constexpr float3 make_float3(float x, float y, float z) { return {x, y, z}; }
inline constexpr float4 make_float4(float x, float y, float z, float w) { return {x, y, z, w}; }
inline constexpr int2 make_int2(int x, int y) { return {x, y}; }
inline constexpr int3 make_int3(int x, int y, int z) { return {x, y, z}; }
inline constexpr int4 make_int4(int x, int y, int z, int w) { return {x, y, z, w}; }
inline constexpr uint2 make_uint2(unsigned x, unsigned y) { return {x, y}; }
inline constexpr uint3 make_uint3(unsigned x, unsigned y, unsigned z) { return {x, y, z}; }
inline constexpr uint4 make_uint4(unsigned x, unsigned y, unsigned z, unsigned w) { return {x, y, z, w}; }
// Wider arguments are converted at the call without clamping: 300 arrives as 300 - 256 = 44.
// Callers have to bring values into 0 to 255 first.
inline constexpr uchar4 make_uchar4(unsigned char x, unsigned char y, unsigned char z, unsigned char w) {
    return {x, y, z, w};
}
inline constexpr char4 make_char4(signed char x, signed char y, signed char z, signed char w) {
    return {x, y, z, w};
}
// Drops w without dividing by it, so a homogeneous position must be divided before or after this
// call.
inline constexpr float3 make_float3(const float4& v) { return {v.x, v.y, v.z}; }
inline constexpr float4 make_float4(const float3& v, float w) { return {v.x, v.y, v.z, w}; }

// ---- Float arithmetic, component-wise ---------------------------------------

#define DEVICE_VECTOR_OPS2(T, OP)                                                               \
    inline constexpr T operator OP(const T& a, const T& b) { return {a.x OP b.x, a.y OP b.y}; } \
    inline constexpr T operator OP(const T& a, float s) { return {a.x OP s, a.y OP s}; }        \
    inline constexpr T operator OP(float s, const T& a) { return {s OP a.x, s OP a.y}; }        \
    inline T& operator OP##=(T& a, const T& b) { return a = a OP b; }                           \
    inline T& operator OP##=(T& a, float s) { return a = a OP s; }
#define DEVICE_VECTOR_OPS3(T, OP)                                                                           \
    inline constexpr T operator OP(const T& a, const T& b) { return {a.x OP b.x, a.y OP b.y, a.z OP b.z}; } \
    inline constexpr T operator OP(const T& a, float s) { return {a.x OP s, a.y OP s, a.z OP s}; }          \
    inline constexpr T operator OP(float s, const T& a) { return {s OP a.x, s OP a.y, s OP a.z}; }          \
    inline T& operator OP##=(T& a, const T& b) { return a = a OP b; }                                       \
    inline T& operator OP##=(T& a, float s) { return a = a OP s; }
// Expanded only in builds without SSE2. These operators are constexpr while the SSE ones are not,
// so float4 arithmetic in a constant expression would compile on some targets only. A change to
// what they compute has to be made in both versions.
#define DEVICE_VECTOR_OPS4(T, OP)                                                                            \
    inline constexpr T operator OP(const T& a, const T& b) {                                                 \
        return {a.x OP b.x, a.y OP b.y, a.z OP b.z, a.w OP b.w};                                             \
    }                                                                                                        \
    inline constexpr T operator OP(const T& a, float s) { return {a.x OP s, a.y OP s, a.z OP s, a.w OP s}; } \
    inline constexpr T operator OP(float s, const T& a) { return {s OP a.x, s OP a.y, s OP a.z, s OP a.w}; } \
    inline T& operator OP##=(T& a, const T& b) { return a = a OP b; }                                        \
    inline T& operator OP##=(T& a, float s) { return a = a OP s; }

// Each use yields five operators: vector with vector, vector with scalar, scalar with vector, and
// two compound forms. The scalar is taken by value and the result is complete before it is
// assigned, so an operand may come from the target itself: with v = (2, 4, 6), v /= v.x divides
// all three by 2 and gives (1, 2, 3).
DEVICE_VECTOR_OPS2(float2, +)
DEVICE_VECTOR_OPS2(float2, -)
DEVICE_VECTOR_OPS2(float2, *)
DEVICE_VECTOR_OPS2(float2, /)
DEVICE_VECTOR_OPS3(float3, +)
DEVICE_VECTOR_OPS3(float3, -)
DEVICE_VECTOR_OPS3(float3, *)
DEVICE_VECTOR_OPS3(float3, /)
#if defined(__SSE2__)
// float4 arithmetic in one register: the compiler does not reliably combine
// the four scalar operations by itself.
#define DEVICE_VECTOR_SSE4(OP, INTRINSIC)                                            \
    inline float4 operator OP(const float4& a, const float4& b) {                    \
        float4 r;                                                                    \
        _mm_store_ps(&r.x, INTRINSIC(_mm_load_ps(&a.x), _mm_load_ps(&b.x)));         \
        return r;                                                                    \
    }                                                                                \
    inline float4 operator OP(const float4& a, float s) {                            \
        float4 r;                                                                    \
        _mm_store_ps(&r.x, INTRINSIC(_mm_load_ps(&a.x), _mm_set1_ps(s)));            \
        return r;                                                                    \
    }                                                                                \
    inline float4 operator OP(float s, const float4& a) {                            \
        float4 r;                                                                    \
        _mm_store_ps(&r.x, INTRINSIC(_mm_set1_ps(s), _mm_load_ps(&a.x)));            \
        return r;                                                                    \
    }                                                                                \
    inline float4& operator OP##=(float4& a, const float4& b) { return a = a OP b; } \
    inline float4& operator OP##=(float4& a, float s) { return a = a OP s; }
DEVICE_VECTOR_SSE4(+, _mm_add_ps)
DEVICE_VECTOR_SSE4(-, _mm_sub_ps)
DEVICE_VECTOR_SSE4(*, _mm_mul_ps)
DEVICE_VECTOR_SSE4(/, _mm_div_ps)
#undef DEVICE_VECTOR_SSE4
#else
DEVICE_VECTOR_OPS4(float4, +)
DEVICE_VECTOR_OPS4(float4, -)
DEVICE_VECTOR_OPS4(float4, *)
DEVICE_VECTOR_OPS4(float4, /)
#endif

#undef DEVICE_VECTOR_OPS2
#undef DEVICE_VECTOR_OPS3
#undef DEVICE_VECTOR_OPS4

inline constexpr float2 operator-(const float2& a) { return {-a.x, -a.y}; }
// Flips the sign bit even of zero, so 0 becomes -0, whereas 0.0f - a would give +0. The difference
// matters once a component is used as a divisor, as the infinity changes sign.
inline constexpr float3 operator-(const float3& a) { return {-a.x, -a.y, -a.z}; }
inline constexpr float4 operator-(const float4& a) { return {-a.x, -a.y, -a.z, -a.w}; }

// ---- Geometry ----------------------------------------------------------------

inline constexpr float dot(const float2& a, const float2& b) { return a.x * b.x + a.y * b.y; }
inline constexpr float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Counts w as well, so a plane (n, d) with a point (p, 1) gives dot(n, p) + d. For directions
// alone, w must be 0 in at least one operand.
inline constexpr float dot(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// The operand order sets the sign: x (1, 0, 0) with y (0, 1, 0) gives z = 1 * 1 - 0 * 0 = 1, and
// swapped operands give -1. Parallel or zero vectors give the zero vector, which normalize cannot
// handle.
inline constexpr float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const float3& a) { return std::sqrt(dot(a, a)); }
// Divides once and multiplies three times: (0, 3, 4) has dot 25, a factor of 0.2 and the result
// (0, 0.6, 0.8). The input must not be zero, since the factor is then infinite and 0 times
// infinity is NaN.
inline float3 normalize(const float3& a) { return a * (1.0f / std::sqrt(dot(a, a))); }

// Component-wise minimum and maximum.
inline constexpr float3 fminf(const float3& a, const float3& b) {
    // A comparison with NaN is false and then picks a, so a NaN in b is dropped while one in a
    // stays. In a running minimum the accumulated value therefore belongs in a and the new sample
    // in b.
    return {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}
inline constexpr float3 fmaxf(const float3& a, const float3& b) {
    // Treats NaN as fminf does, so the argument order matters here in the same way.
    return {b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z};
}

}  // namespace device
