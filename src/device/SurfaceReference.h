#pragma once
// Surface references: read and write access to an array bound at run time,
// addressed by byte offset within a row and by row. The reference has no
// format of its own; it takes the array's.
//
// Out-of-range accesses follow the boundary mode: Zero reads zero and drops
// writes; Clamp moves the access to the nearest whole element inside; Trap (the
// default) also reads zero and drops the write, and makes the running launch
// fail with cudaErrorLaunchFailure.
#include <cstddef>
#include <cstring>

#include "device/ChannelFormat.h"
#include "device/DeviceArray.h"
#include "device/ErrorStatus.h"

namespace device {

enum cudaSurfaceBoundaryMode {
    cudaBoundaryModeZero = 0,
    cudaBoundaryModeClamp = 1,
    cudaBoundaryModeTrap = 2,
};

struct SurfaceReference {
    cudaChannelFormatDesc channelDesc;
    unsigned char* base = nullptr;
    ptrdiff_t pitch = 0;
    int widthBytes = 0;  // bytes of one row
    int height = 0;
};

// The array must have been made (or registered) for surface load/store.
cudaError cudaBindSurfaceToArray(SurfaceReference& surf, cudaArray_const_t array);
cudaError cudaBindSurfaceToArray(SurfaceReference& surf, cudaArray_const_t array,
                                 const cudaChannelFormatDesc& desc);

namespace detail {

// Reports an out-of-range access under Trap; the launch in progress then fails.
void raiseKernelFault();

// The byte address of an access of `size` bytes, or null when it falls outside
// (after clamping, under Clamp).
inline unsigned char* surfaceAddress(const SurfaceReference& s, int x, int y, int size,
                                     cudaSurfaceBoundaryMode mode) {
    if (x >= 0 && y >= 0 && x <= s.widthBytes - size && y < s.height) {
        return s.base + y * s.pitch + x;
    }
    if (mode == cudaBoundaryModeClamp && s.widthBytes >= size && s.height > 0) {
        int last = (s.widthBytes - size) / size * size;
        x = x < 0 ? 0 : (x > last ? last : x);
        y = y < 0 ? 0 : (y >= s.height ? s.height - 1 : y);
        return s.base + y * s.pitch + x;
    }
    if (mode == cudaBoundaryModeTrap) raiseKernelFault();
    return nullptr;
}

}  // namespace detail

template <class T>
inline void surf2Dread(T* value, const SurfaceReference& s, int x, int y,
                       cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    const unsigned char* p = detail::surfaceAddress(s, x, y, static_cast<int>(sizeof(T)), mode);
    if (p) {
        std::memcpy(value, p, sizeof(T));
    } else {
        *value = T{};
    }
}

template <class T>
inline T surf2Dread(const SurfaceReference& s, int x, int y, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    T value;
    surf2Dread(&value, s, x, y, mode);
    return value;
}

template <class T>
inline void surf2Dwrite(const T& value, const SurfaceReference& s, int x, int y,
                        cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    unsigned char* p = detail::surfaceAddress(s, x, y, static_cast<int>(sizeof(T)), mode);
    if (p) std::memcpy(p, &value, sizeof(T));
}

}  // namespace device
