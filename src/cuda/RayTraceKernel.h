#pragma once
// Indirect light at half resolution: one thread per 2 x 2 pixel block reads the
// block's top-left G-buffer texel, traces K cosine-distributed rays from it
// through the scene's two-level hierarchy, shades each nearest hit with the
// shadow-mapped lights and the material's glow, and writes one ray-cast texel
// (normal bytes, mean indirect RGB, depth code) to the first ray-cast buffer.
// 16 x 8 blocks. A launch traces each tile of 16 x 8 blocks in waves
// (RayTraceWave.h); rayTraceBlock, one ray at a time, is the reference that
// the waves match bit for bit.
#include <cstdint>

#include "device/Runtime.h"

#ifndef PYRELLE_INDIRECT_SAMPLES
#define PYRELLE_INDIRECT_SAMPLES 6
#endif

// Rays traced per block: a build-time constant of the device code.
constexpr int indirectSampleCount = PYRELLE_INDIRECT_SAMPLES;
static_assert(indirectSampleCount > 0, "at least one indirect sample");

// Seen by a ray that hits nothing nearer than kMissDistance.
constexpr device::float3 kSkyColour{1.662f, 0.682f, 0.0f};
constexpr float kMissDistance = 1.0e5f;

// The 16-bit depth code of a surface at distance `depth` (macro surfaces are
// scaled a hundredfold).
uint16_t rayCastDepthCode(float depth, bool macroMaterial);

class TopLevelBounds;

// The colour seen along one world-space ray: the nearest hit over every
// top-level node, shaded with that node's matrix, or the sky. With `bounds`
// (built for the current node matrices), nodes whose box the ray cannot meet
// before its nearest hit so far are skipped; the colour is the same.
device::float3 rtForColour(const device::float4& origin, const device::float3& direction,
                           const TopLevelBounds* bounds);
device::float3 rtForColour(const device::float4& origin, const device::float3& direction);

// Traces the block (bx, by) with K samples, skipping nodes by `bounds` (may be null).
template <int K>
void rayTraceBlock(int bx, int by, const TopLevelBounds* bounds);

// Blocks of a launch, and so of a tile the waves trace: 16 x 8.
constexpr int kRayTraceTileWidth = 16, kRayTraceTileHeight = 8;

// How a launch traces: the tile's rays in waves (sample k of every block of
// the tile, then sample k + 1), or each block's K rays one at a time, the
// reference the waves must match bit for bit.
enum class RayTracePath { Waves, OneRayAtATime };
void useRayTracePath(RayTracePath path);
RayTracePath activeRayTracePath();

// Launches over the block grid of a W x H image with K samples per block; an
// image without a whole 2 x 2 block is refused by the runtime.
template <int K>
device::cudaError launchRayTraceKernelWithSamples(int width, int height);

inline device::cudaError launchRayTraceKernel(int width, int height) {
    return launchRayTraceKernelWithSamples<indirectSampleCount>(width, height);
}

// The temporal mode's sample counts, chosen at run time.
constexpr int kTemporalSampleCounts[] = {1, 2, 4, 6};
bool isTemporalSampleCount(int samples);
// Launches with `samples` per block, one of kTemporalSampleCounts (others are refused).
device::cudaError launchRayTraceKernelWithSampleCount(int samples, int width, int height);
