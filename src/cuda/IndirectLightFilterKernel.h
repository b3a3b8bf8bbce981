#pragma once
// Smooths the half-resolution indirect light between the ray tracer and the
// deferred pass. Pass 0 reads the first ray-cast buffer (through
// gt_rayCastResults) into the second; pass 1 reads the second back into the
// colour bytes of the first. One thread per block of 8 x 32 output texels,
// written once over a lane type: eight texels of a row at a time where the
// processor has AVX2, one at a time elsewhere, with the same bytes.
#include "device/Runtime.h"

device::cudaError launchIndirectLightFilterKernel(int pass, int width, int height);
