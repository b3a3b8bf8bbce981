/*
 * Checks a job's grid and block sizes, runs it on the worker pool and reports whether a kernel
 * raised a fault meanwhile. The fault flag is shared by the whole process and cleared before each
 * run, so overlapping launches could clear or collect each other's fault.
 */
#include "device/Launch.h"

#include <atomic>

#include "device/SurfaceReference.h"

namespace device {

namespace {

// Limits of the targeted device generation.
constexpr unsigned kMaxThreadsPerBlock = 1024;
constexpr unsigned kMaxBlockDepth = 64;
constexpr unsigned kMaxGridSide = 65535;

std::atomic<bool> kernelFault{false};

bool isValidConfiguration(const dim3& grid, const dim3& block) {
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) {
        return false;
    }
    if (grid.x > kMaxGridSide || grid.y > kMaxGridSide || grid.z > kMaxGridSide) return false;
    if (block.x > kMaxThreadsPerBlock || block.y > kMaxThreadsPerBlock || block.z > kMaxBlockDepth) {
        return false;
    }
    // The side limits above keep this product at or below 1024 * 1024 * 64 = 67108864, which fits
    // in 32 bits. A 32 x 32 x 1 block gives exactly 1024 and passes.
    if (block.x * block.y * block.z > kMaxThreadsPerBlock) return false;
    // The pool counts blocks in 32 bits and keeps the top value as a marker.
    return static_cast<unsigned long long>(grid.x) * grid.y * grid.z < 0xFFFFFFFFull;
}

}  // namespace

namespace detail {

void raiseKernelFault() { kernelFault.store(true, std::memory_order_relaxed); }

cudaError launchJob(const BlockJob& job) {
    if (!isValidConfiguration(job.grid, job.block)) return record(cudaErrorInvalidConfiguration);
    kernelFault.store(false, std::memory_order_relaxed);
    WorkerPool::instance().run(job);
    return kernelFault.exchange(false) ? record(cudaErrorLaunchFailure) : cudaSuccess;
}

}  // namespace detail

}  // namespace device
