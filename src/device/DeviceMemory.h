#pragma once
// Device memory. The "device" is this process, so a device pointer is an
// ordinary pointer that kernels dereference directly; the runtime keeps a
// registry of its allocations so that frees and copies are checked against
// them and a bad pointer or an overrun is a status, not a corrupted heap.
#include <cstddef>
#include <cstring>

#include "device/ErrorStatus.h"

namespace device {

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,  // no checks: either side may be anything
};

// Allocations are aligned to this many bytes; pitched rows to kPitchAlignment.
constexpr size_t kAllocationAlignment = 256;
constexpr size_t kPitchAlignment = 64;

cudaError cudaMalloc(void** devPtr, size_t size);
template <class T>
cudaError cudaMalloc(T** devPtr, size_t size) {
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
// Rows of `widthBytes`, each starting `*pitch` bytes after the previous one.
cudaError cudaMallocPitch(void** devPtr, size_t* pitch, size_t widthBytes, size_t height);
template <class T>
cudaError cudaMallocPitch(T** devPtr, size_t* pitch, size_t widthBytes, size_t height) {
    return cudaMallocPitch(reinterpret_cast<void**>(devPtr), pitch, widthBytes, height);
}
// Freeing null succeeds; a pointer that is not the start of an allocation fails.
cudaError cudaFree(void* devPtr);

cudaError cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);
cudaError cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t widthBytes, size_t height,
                       cudaMemcpyKind kind);
cudaError cudaMemset(void* devPtr, int value, size_t count);

// Device symbols are ordinary globals (or any object the kernels read); these
// copies check the byte range against the symbol's size.
template <class T>
cudaError cudaMemcpyToSymbol(T& symbol, const void* src, size_t count, size_t offset = 0,
                             cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
    if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
        return detail::record(cudaErrorInvalidMemcpyDirection);
    }
    if (offset > sizeof(T) || count > sizeof(T) - offset || (count && !src)) {
        return detail::record(cudaErrorInvalidValue);
    }
    if (count) std::memcpy(reinterpret_cast<unsigned char*>(&symbol) + offset, src, count);
    return cudaSuccess;
}

template <class T>
cudaError cudaMemcpyFromSymbol(void* dst, const T& symbol, size_t count, size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
    if (kind != cudaMemcpyDeviceToHost && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
        return detail::record(cudaErrorInvalidMemcpyDirection);
    }
    if (offset > sizeof(T) || count > sizeof(T) - offset || (count && !dst)) {
        return detail::record(cudaErrorInvalidValue);
    }
    if (count) std::memcpy(dst, reinterpret_cast<const unsigned char*>(&symbol) + offset, count);
    return cudaSuccess;
}

// The registry of live allocations.
class DeviceMemory {
public:
    static void* allocate(size_t bytes);
    // False when `p` is not the start of a live allocation.
    static bool release(void* p);
    // True when [p, p + bytes) lies inside one live allocation.
    static bool contains(const void* p, size_t bytes);
    static void releaseAll();
};

}  // namespace device
