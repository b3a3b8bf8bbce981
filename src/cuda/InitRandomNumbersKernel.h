#pragma once
// Initialises the two scrambled Sobol generators of every pixel of one image
// row: state y·W + x draws dimension 0, state W·H + y·W + x dimension 1, both
// started at the pixel's skip-ahead offset.
#include "device/Runtime.h"

device::cudaError launchInitRandomNumbersKernel(unsigned (*directionVectors)[32], int row,
                                                unsigned* scrambleConstants, unsigned* offsets, int width);
