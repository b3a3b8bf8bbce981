#pragma once
// The last kernel of a frame: direct light from the shadow-mapped lights, the
// material's glow and the upsampled indirect light, tone-mapped into the
// output colour texture. One thread per image row, written once over a lane
// type: eight pixels at a time where the processor has AVX2, one at a time
// elsewhere, with the same bytes.
#include "device/Runtime.h"

// Launches over the whole image; an empty image is refused by the runtime.
device::cudaError launchDeferredRenderKernel(int width, int height);

// Tone mapping of one linear channel into [0, 1] (before the byte conversion).
float toneMapChannel(float c);
// The output byte of a linear channel: truncate(clamp(toneMapChannel(c)) × 255).
unsigned char toneMappedByte(float c);
// The same bytes for eight channels at once, as the eight-wide shading makes
// them. Needs AVX2 (see device/KernelInstructionSet.h).
void toneMappedBytesOfEight(const float c[8], unsigned char bytes[8]);
