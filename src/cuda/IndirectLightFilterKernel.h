#pragma once
// Smooths the half-resolution indirect light between the ray tracer and the
// deferred pass. Pass 0 reads the first ray-cast buffer (through
// gt_rayCastResults) into the second; pass 1 reads the second back into the
// colour bytes of the first. Blocks of 8 x 16 threads, two texels per thread;
// where the processor has AVX2, one thread per block filtering eight texels of
// a row at a time, with the scalar form's operations in its order: the same
// bytes.
#include "device/Runtime.h"

device::cudaError launchIndirectLightFilterKernel(int pass, int width, int height);
