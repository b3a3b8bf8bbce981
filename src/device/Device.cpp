/*
 * Answers the device-wide calls for the single device 0; a reset releases graphics registrations
 * first, then arrays, then plain allocations.
 */
#include "device/Device.h"

#include "device/DeviceArray.h"
#include "device/DeviceMemory.h"

namespace device {

cudaError cudaSetDevice(int device) { return device == 0 ? cudaSuccess : detail::record(cudaErrorInvalidDevice); }

cudaError cudaGetDeviceCount(int* count) {
    // The count is written only once the pointer is known to be non-null.
    if (!count) return detail::record(cudaErrorInvalidValue);
    *count = 1;
    return cudaSuccess;
}

cudaError cudaDeviceSynchronize() { return cudaSuccess; }

cudaError cudaDeviceReset() {
    detail::releaseAllGraphicsResources();
    detail::releaseAllArrays();
    DeviceMemory::releaseAll();
    return cudaSuccess;
}

}  // namespace device
