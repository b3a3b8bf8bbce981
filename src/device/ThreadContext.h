#pragma once
// What one kernel thread knows about itself: its index in the block, its
// block's index in the grid, and the two sizes.
#include "device/VectorTypes.h"

namespace device {

struct ThreadContext {
    uint3 threadIdx;
    uint3 blockIdx;
    dim3 blockDim;
    dim3 gridDim;

    // The thread's position in the whole grid, the usual pixel coordinates.
    int globalX() const { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }
    int globalY() const { return static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y); }
    // The thread's number within its block, x fastest.
    unsigned threadInBlock() const { return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x; }
};

}  // namespace device
