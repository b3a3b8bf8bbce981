#pragma once
// Indirect light at half resolution: one thread per 2 x 2 pixel block reads the
// block's top-left G-buffer texel and writes one ray-cast texel (normal bytes,
// indirect RGB, depth code) to the first ray-cast buffer. 16 x 8 blocks.
#include <cstdint>

#include "device/Runtime.h"

// The 16-bit depth code of a surface at distance `depth` (macro surfaces are
// scaled a hundredfold).
uint16_t rayCastDepthCode(float depth, bool macroMaterial);
void rayTraceBlock(int bx, int by);
device::cudaError launchRayTraceKernel(int width, int height);
