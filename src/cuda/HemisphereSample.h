#pragma once
// Directions of the ray tracer's indirect-light samples: cosine-weighted over
// the hemisphere above a surface, with the azimuth split into K equal sectors
// and sample k of K in sector k, so K samples never bunch up on one side.
#include "device/FastMath.h"
#include "device/VectorTypes.h"

namespace hemisphere {

using device::float3;

constexpr float kTwoPi = 6.28318530718f;

// A tangent T and bitangent B with N: c is N with its smallest-magnitude
// component set to 1 (ties go to the earlier axis), T = normalize(N × c),
// B = N × T. For N = (0, 0, 1): T = (0, 1, 0), B = (-1, 0, 0).
inline void tangentFrame(const float3& N, float3* T, float3* B) {
    float c[3] = {N.x, N.y, N.z};
    int i = std::fabs(N.y) < std::fabs(N.x) ? 1 : 0;
    if (std::fabs(N.z) < std::fabs(c[i])) i = 2;
    c[i] = 1.0f;
    *T = device::normalize(device::cross(N, device::make_float3(c[0], c[1], c[2])));
    *B = device::cross(N, *T);
}

// Sample k of K from two uniform numbers in (0, 1]: radius √u1 on the unit
// disc, azimuth 2π (u2 + k) / K, lifted onto the hemisphere around N.
inline float3 sampleDirection(const float3& N, const float3& T, const float3& B, float u1, float u2, int k,
                              int K) {
    const float inverseK = 1.0f / float(K);
    const float r = std::sqrt(u1);
    const float phi = kTwoPi * (u2 * inverseK + float(k) * inverseK);
    float sine, cosine;
    device::fastSinCos(phi, &sine, &cosine);
    const float a = r * cosine, b = r * sine;
    const float h = std::sqrt(std::fmax(0.0f, 1.0f - a * a - b * b));
    return a * T + b * B + h * N;
}

}  // namespace hemisphere
