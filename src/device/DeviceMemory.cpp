/*
 * Hands out host memory as device memory and copies or fills it. Each allocation is recorded by
 * start address and size in a mutex-guarded registry. The copy and set calls ask that registry
 * whether a device range lies wholly within one live allocation before touching it, and a device
 * reset frees whatever it still holds.
 */
#include "device/DeviceMemory.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace device {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, size_t> allocations;  // start address -> size in bytes
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Integer division drops the remainder: roundUp(100, 64) is 163 / 64 * 64 = 128, while 128 stays
// 128.
size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

bool isDeviceSource(cudaMemcpyKind kind) {
    return kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
}
bool isDeviceTarget(cudaMemcpyKind kind) {
    return kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
}
bool isValidKind(cudaMemcpyKind kind) { return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault; }

// Checks the device sides of a copy whose pointers each cover `span` bytes.
cudaError checkCopy(void* dst, size_t dstSpan, const void* src, size_t srcSpan, cudaMemcpyKind kind) {
    if (!isValidKind(kind)) return cudaErrorInvalidMemcpyDirection;
    if (!dst || !src) return cudaErrorInvalidValue;
    if (isDeviceTarget(kind) && !DeviceMemory::contains(dst, dstSpan)) return cudaErrorInvalidValue;
    if (isDeviceSource(kind) && !DeviceMemory::contains(src, srcSpan)) return cudaErrorInvalidValue;
    return cudaSuccess;
}

}  // namespace

// ---- Registry ----------------------------------------------------------------

void* DeviceMemory::allocate(size_t bytes) {
    void* p = std::aligned_alloc(kAllocationAlignment, roundUp(bytes, kAllocationAlignment));
    if (!p) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The size asked for is kept, not the rounded one, so contains refuses the padding at the end.
    r.allocations[reinterpret_cast<uintptr_t>(p)] = bytes;
    return p;
}

bool DeviceMemory::release(void* p) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The entry goes before the memory is freed. In the other order, another thread could be
        // given the same address and have its new entry erased here.
        if (r.allocations.erase(reinterpret_cast<uintptr_t>(p)) == 0) return false;
    }
    std::free(p);
    return true;
}

bool DeviceMemory::contains(const void* p, size_t bytes) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Finds the first allocation starting after p, so the one before it is the only candidate.
    // With starts 1000 and 2000, p = 1500 finds 2000 and steps back to 1000.
    auto it = r.allocations.upper_bound(begin);
    if (it == r.allocations.begin()) return false;
    --it;
    uintptr_t offset = begin - it->first;
    // Subtracting keeps the test from wrapping: 100 bytes at offset 500 of a 600-byte allocation
    // fit exactly, 101 don't.
    return offset <= it->second && bytes <= it->second - offset;
}

void DeviceMemory::releaseAll() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& allocation : r.allocations) std::free(reinterpret_cast<void*>(allocation.first));
    r.allocations.clear();
}

// ---- Runtime calls -------------------------------------------------------------

cudaError cudaMalloc(void** devPtr, size_t size) {
    if (!devPtr) return detail::record(cudaErrorInvalidValue);
    *devPtr = nullptr;
    // A zero size succeeds with a null pointer, which cudaFree accepts.
    if (size == 0) return cudaSuccess;
    *devPtr = DeviceMemory::allocate(size);
    return *devPtr ? cudaSuccess : detail::record(cudaErrorMemoryAllocation);
}

cudaError cudaMallocPitch(void** devPtr, size_t* pitch, size_t widthBytes, size_t height) {
    if (!devPtr || !pitch) return detail::record(cudaErrorInvalidValue);
    *devPtr = nullptr;
    *pitch = roundUp(widthBytes, kPitchAlignment);
    // An empty allocation still reports its pitch.
    if (widthBytes == 0 || height == 0) return cudaSuccess;
    *devPtr = DeviceMemory::allocate(*pitch * height);
    return *devPtr ? cudaSuccess : detail::record(cudaErrorMemoryAllocation);
}

cudaError cudaFree(void* devPtr) {
    if (!devPtr) return cudaSuccess;
    return DeviceMemory::release(devPtr) ? cudaSuccess : detail::record(cudaErrorInvalidDevicePointer);
}

cudaError cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
    // An invalid kind is reported even when there is nothing to copy.
    if (count == 0) return isValidKind(kind) ? cudaSuccess : detail::record(cudaErrorInvalidMemcpyDirection);
    cudaError status = checkCopy(dst, count, src, count, kind);
    if (status != cudaSuccess) return detail::record(status);
    std::memmove(dst, src, count);
    return cudaSuccess;
}

cudaError cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t widthBytes, size_t height,
                       cudaMemcpyKind kind) {
    if (widthBytes > dpitch || widthBytes > spitch) return detail::record(cudaErrorInvalidPitchValue);
    if (widthBytes == 0 || height == 0) return cudaSuccess;
    cudaError status =
        checkCopy(dst, (height - 1) * dpitch + widthBytes, src, (height - 1) * spitch + widthBytes, kind);
    if (status != cudaSuccess) return detail::record(status);
    for (size_t row = 0; row < height; ++row) {
        std::memmove(static_cast<unsigned char*>(dst) + row * dpitch,
                     static_cast<const unsigned char*>(src) + row * spitch, widthBytes);
    }
    return cudaSuccess;
}

cudaError cudaMemset(void* devPtr, int value, size_t count) {
    if (count == 0) return cudaSuccess;
    // The whole range must lie in one live allocation, so a null or host pointer is refused before
    // memset writes.
    if (!DeviceMemory::contains(devPtr, count)) return detail::record(cudaErrorInvalidValue);
    std::memset(devPtr, value, count);
    return cudaSuccess;
}

}  // namespace device
