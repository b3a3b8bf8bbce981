#pragma once
// Direct light from the shadow-mapped lights at a surface point, shared by the
// deferred pass (five variance-shadow-map taps) and the ray tracer (one tap).
// Every light is white: light 0 is not attenuated, the others fall off with 1/r².
#include <cstring>

#include "cuda/CommonDefs.h"
#include "device/FastMath.h"

namespace directlight {

using device::float2;
using device::float3;
using device::float4;

constexpr float kTapOffset = 1.0f / 1024.0f;
constexpr float kMinimumVariance = 0.0005f;
constexpr float kLightBleedingCut = 0.2f;

inline float strengthOf(unsigned lightIndex) { return lightIndex == 0 ? 2.0f : (lightIndex == 1 ? 1.0f : 100.0f); }

// Visibility of depth z from one moment pair (Chebyshev's bound, with the
// light-bleeding cut).
inline float momentVisibility(float2 moments, float z) {
    // p = 1 wins the maximum: a point no deeper than the mean occluder is lit.
    if (!(moments.x < z)) return 1.0f;
    float variance = moments.y - moments.x * moments.x;
    if (variance < kMinimumVariance) variance = kMinimumVariance;
    float d = z - moments.x;
    float pMax = variance / (variance + d * d);
    return device::saturate((pMax - kLightBleedingCut) * (1.0f / (1.0f - kLightBleedingCut)));
}

inline float2 shadowMoments(unsigned lightIndex, float u, float v) {
    if (lightIndex >= unsigned(kMaxLights)) return device::make_float2(0.0f, 0.000001f);
    return device::tex2D(g_shadowMapsTexRefs[lightIndex], u, v);
}

inline float2 lerpMoments(const float2& a, const float2& b, float f) {
    return device::make_float2(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
}

// The five linear taps at (u, v) and one texel off in each direction share
// their fractional weights and a 4 x 4 block of texels (12 of them used): read
// each once. False when the reference is not a normalised, linear, clamped
// 1024-texel map or the block touches the border; the caller then takes the
// five taps one by one.
inline bool fiveTapsFromOneBlock(const device::TextureReference<float2>& t, float u, float v, float z,
                                 float* sum) {
    const device::TextureBinding& b = t.bound;
    if (!t.normalized || t.filterMode != device::cudaFilterModeLinear || b.width != 1024 || b.height != 1024)
        return false;
    float x = u * b.widthF - 0.5f, y = v * b.heightF - 0.5f;
    if (!(x >= 1.0f && x < float(b.width - 3) && y >= 1.0f && y < float(b.height - 3))) return false;
    int ix = int(x), iy = int(y);
    float fx = x - float(ix), fy = y - float(iy);
    const unsigned char* origin = b.base + (iy - 1) * b.pitch + (ix - 1) * ptrdiff_t(sizeof(float2));
    float2 texel[4][4];  // [row][column], rows iy - 1 ... iy + 2, columns ix - 1 ... ix + 2
    for (int r = 0; r < 4; ++r) std::memcpy(texel[r], origin + r * b.pitch, sizeof(texel[r]));
    // Each tap blends the 2 x 2 texels whose first is (column c, row r).
    auto tap = [&](int c, int r) {
        float2 top = lerpMoments(texel[r][c], texel[r][c + 1], fx);
        float2 bottom = lerpMoments(texel[r + 1][c], texel[r + 1][c + 1], fx);
        return momentVisibility(lerpMoments(top, bottom, fy), z);
    };
    *sum = tap(1, 1) + tap(2, 1) + tap(0, 1) + tap(1, 2) + tap(1, 0);
    return true;
}

// Shadow factor of light i at (u, v) for depth z: one tap, or the mean of five.
inline float shadowFactor(unsigned lightIndex, float u, float v, float z, bool fiveTaps) {
    if (!fiveTaps) return momentVisibility(shadowMoments(lightIndex, u, v), z);
    float sum;
    if (lightIndex < unsigned(kMaxLights) && fiveTapsFromOneBlock(g_shadowMapsTexRefs[lightIndex], u, v, z, &sum))
        return 0.2f * sum;
    sum = momentVisibility(shadowMoments(lightIndex, u, v), z);
    sum += momentVisibility(shadowMoments(lightIndex, u + kTapOffset, v), z);
    sum += momentVisibility(shadowMoments(lightIndex, u - kTapOffset, v), z);
    sum += momentVisibility(shadowMoments(lightIndex, u, v + kTapOffset), z);
    sum += momentVisibility(shadowMoments(lightIndex, u, v - kTapOffset), z);
    return 0.2f * sum;
}

// Sum over the lights of c × max(0, g × s × (N · l̂)) at point P.
inline float3 lightSurface(const float4& P, const float3& N, const float3& c, bool fiveTaps) {
    float3 L = device::make_float3(0.0f, 0.0f, 0.0f);
    const uint32_t count = g_lightsCount;
    for (uint32_t i = 0; i < count; ++i) {
        const CudaLight& light = g_lights[i];
        const float* m = light.viewProjection;
        float clipX = m[0] * P.x + m[4] * P.y + m[8] * P.z + m[12];
        float clipY = m[1] * P.x + m[5] * P.y + m[9] * P.z + m[13];
        float clipZ = m[2] * P.x + m[6] * P.y + m[10] * P.z + m[14];
        float clipW = m[3] * P.x + m[7] * P.y + m[11] * P.z + m[15];
        if (clipZ < 0.0f) continue;
        float inverseW = 1.0f / clipW;
        float a = clipX * inverseW, b = clipY * inverseW;
        if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) continue;

        float lx = light.position[0] - P.x, ly = light.position[1] - P.y, lz = light.position[2] - P.z;
        float facing = N.x * lx + N.y * ly + N.z * lz;
        // A surface turned away gets nothing whatever the shadow says: skip the taps.
        if (!(facing > 0.0f)) continue;
        float s = shadowFactor(i, a * 0.5f + 0.5f, b * 0.5f + 0.5f, clipW, fiveTaps);
        float r2 = lx * lx + ly * ly + lz * lz;
        float inverseR = device::rsqrtf(r2);
        float g = i == 0 ? strengthOf(i) : strengthOf(i) / r2;
        float e = g * s * facing * inverseR;
        if (e < 0.0f || e != e) e = 0.0f;
        L.x += c.x * e;
        L.y += c.y * e;
        L.z += c.z * e;
    }
    return L;
}

}  // namespace directlight
