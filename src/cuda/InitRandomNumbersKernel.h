#pragma once
// Initialises the two scrambled Sobol generators of every traced pixel (x, y
// both even) of one image row: state tracedPixelIndex(x / 2, y / 2) draws
// dimension 0, the state tracedColumns · tracedRows later dimension 1, both
// started at the pixel's skip-ahead offset (`offsets` holds one per traced
// pixel, in the same order). Rows and columns of odd number have no states.
#include "device/Runtime.h"

device::cudaError launchInitRandomNumbersKernel(unsigned (*directionVectors)[32], int row,
                                                unsigned* scrambleConstants, unsigned* offsets, int width);
