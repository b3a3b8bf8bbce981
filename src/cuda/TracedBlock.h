#pragma once
// One traced 2 x 2 block of the ray tracer, from its G-buffer texel to its
// ray-cast texel: where its rays start, the frame around its normal, its two
// Sobol states and the sum of its samples. The one-ray-at-a-time path and
// the waves both go through these steps, so both write the same bytes.
#include <cstddef>

#include "cuda/CommonDefs.h"
#include "cuda/HemisphereSample.h"
#include "cuda/HitShading.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/TemporalAccumulationKernel.h"

namespace tracedblock {

using namespace device;

struct TracedBlock {
    float4 origin;
    float3 N, T, B;
    curandStateScrambledSobol32* radius;
    curandStateScrambledSobol32* azimuth;
    size_t pixel;
    RayCastTexel out;
    RayCastTexel* target;
    float3 sum;
};

// Reads the block's first G-buffer texel. False when there is nothing to
// trace: the block lies outside the image, or it is sky, whose texel (normal
// bytes, depth code, black light) is then written already.
inline bool startTracedBlock(int bx, int by, TracedBlock& block) {
    const int W = g_uniforms->width, H = g_uniforms->height;
    if (2 * bx >= W || 2 * by >= H) return false;
    const TracedSurface surface = tracedSurfaceAt(bx, by);
    const float4& P = surface.position;
    const float3& N = surface.normal;
    const int materialIndex = surface.materialIndex;

    block.out.x = surface.texel.y & texel::kNormalBits;  // the G-buffer's normal bytes
    block.out.y = uint32_t(rayCastDepthCode(surface.distance, hitshading::isMacroMaterial(materialIndex))) << 16;
    block.target = hitshading::rayCastTexelAt(gd_rayCastResults1, gd_rayCastResults1_pitch, bx, by);
    if (uint32_t(materialIndex) == kSkyMaterialIndex) {
        *block.target = block.out;
        return false;
    }

    using hitshading::kStartOffset;
    block.origin = make_float4(P.x + kStartOffset * N.x, P.y + kStartOffset * N.y, P.z + kStartOffset * N.z, 1.0f);
    block.N = N;
    hemisphere::tangentFrame(N, &block.T, &block.B);
    block.pixel = tracedPixelIndex(bx, by, W);
    block.radius = gd_sobolRandomNumbersStates + block.pixel;
    block.azimuth = gd_sobolRandomNumbersStates + size_t(tracedColumns(W)) * size_t(tracedRows(H)) + block.pixel;
    block.sum = make_float3(0.0f, 0.0f, 0.0f);
    return true;
}

// Draws the block's next two Sobol numbers and turns them into sample k of K.
// Frame mode gives sample k its own sector; the temporal mode lets the
// pixel's Sobol points, which continue from frame to frame, spread the
// samples over the whole circle (fixed sectors would take every K-th point
// of a sequence, whose two dimensions then move together).
template <int K>
inline float3 nextSampleDirection(TracedBlock& block, int k, bool sectors) {
    const float u1 = curand_uniform(block.radius);
    const float u2 = curand_uniform(block.azimuth);
    return sectors ? hemisphere::sampleDirection(block.N, block.T, block.B, u1, u2, k, K)
                   : hemisphere::sampleDirection(block.N, block.T, block.B, u1, u2, 0, 1);
}

// Writes the mean of the block's K samples.
template <int K>
inline void finishTracedBlock(TracedBlock& block) {
    const float3 sum = block.sum;
    constexpr float kInverseK = 1.0f / float(K);
    // The temporal mode accumulates the unclamped mean; frame mode has no buffer for it.
    if (float4* samples = gd_indirectSamples)
        samples[block.pixel] = make_float4(sum.x * kInverseK, sum.y * kInverseK, sum.z * kInverseK, 0.0f);
    const uint32_t red = uint32_t(saturate(sum.x * kInverseK) * 255.0f);
    const uint32_t green = uint32_t(saturate(sum.y * kInverseK) * 255.0f);
    const uint32_t blue = uint32_t(saturate(sum.z * kInverseK) * 255.0f);
    RayCastTexel out = block.out;
    out.x |= red << 24;
    out.y |= green | (blue << 8);
    *block.target = out;
}

}  // namespace tracedblock
