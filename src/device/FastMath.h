#pragma once
// The device's fast math: saturation, bit casts and approximations of exp2,
// log2, pow, sine and cosine that are much cheaper than the C library's and
// accurate to a few parts in a million, far below what an 8-bit colour shows.
#include <cmath>
#include <cstring>

namespace device {

// ---- Exact helpers -----------------------------------------------------------------

// Clamps to [0, 1]; NaN becomes 0.
inline float saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }

inline unsigned floatAsUint(float f) {
    unsigned u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float uintAsFloat(unsigned u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline int floatAsInt(float f) { return static_cast<int>(floatAsUint(f)); }
inline float intAsFloat(int i) { return uintAsFloat(static_cast<unsigned>(i)); }

// ---- Approximations ------------------------------------------------------------------

// 2^x, relative error below 1e-6; 0 below -126 (and for NaN), infinity from 128.
inline float fastExp2(float x) {
    if (!(x > -126.0f)) return 0.0f;
    if (x >= 128.0f) return INFINITY;
    int whole = static_cast<int>(x + 126.5f) - 126;  // round to nearest, x + 126.5 > 0
    float f = x - static_cast<float>(whole);         // in [-0.5, 0.5]
    // Taylor series of 2^f = e^(f ln 2) to the sixth power.
    float p =
        1.0f +
        f * (0.69314718f +
             f * (0.24022651f + f * (0.05550411f + f * (0.00961813f + f * (0.00133336f + f * 0.00015404f)))));
    return p * uintAsFloat(static_cast<unsigned>(whole + 127) << 23);
}

// log2(x) for normal x > 0, absolute error below 2e-6 (mostly the rounding of
// the result); -infinity for x <= 0 and
// for denormals (flushed to zero), NaN for NaN.
inline float fastLog2(float x) {
    if (!(x >= 1.17549435e-38f)) return x != x ? x : -INFINITY;
    unsigned bits = floatAsUint(x);
    int exponent = static_cast<int>(bits >> 23) - 127;
    float m = uintAsFloat((bits & 0x007FFFFFu) | 0x3F800000u);  // in [1, 2)
    if (m > 1.41421356f) {
        m *= 0.5f;
        ++exponent;
    }
    // log2(m) = 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1), |s| < 0.172.
    float s = (m - 1.0f) / (m + 1.0f);
    float s2 = s * s;
    float series = s * (2.0f + s2 * (0.66666667f + s2 * (0.4f + s2 * 0.28571429f)));
    return static_cast<float>(exponent) + series * 1.44269504f;
}

// x^y for x > 0 (0 for x = 0 and y > 0), relative error below 5e-6 for
// moderate exponents.
inline float fastPow(float x, float y) { return fastExp2(y * fastLog2(x)); }

// Sine and cosine of x, absolute error below 1.5e-6 for |x| up to a few thousand
// (the reduction loses precision beyond).
inline void fastSinCos(float x, float* sine, float* cosine) {
    // Reduce to r in [-pi/4, pi/4] and a quadrant, with pi/2 in two parts.
    float quarter = x * 0.63661977f;
    quarter = quarter > -1.0e9f ? (quarter < 1.0e9f ? quarter : 1.0e9f) : -1.0e9f;
    float k = static_cast<float>(static_cast<int>(quarter + (quarter >= 0.0f ? 0.5f : -0.5f)));
    float r = (x - k * 1.57079637f) - k * -4.37113883e-8f;
    float r2 = r * r;
    float s = r * (1.0f + r2 * (-0.16666667f + r2 * (0.0083333333f + r2 * -0.00019841270f)));
    float c = 1.0f + r2 * (-0.5f + r2 * (0.041666667f + r2 * (-0.0013888889f + r2 * 0.000024801587f)));
    switch (static_cast<int>(k) & 3) {
    case 0:
        *sine = s;
        *cosine = c;
        break;
    case 1:
        *sine = c;
        *cosine = -s;
        break;
    case 2:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
}

}  // namespace device
