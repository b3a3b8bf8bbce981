#pragma once
// Device-wide calls. There is one device, number 0, and one stream, the
// default one: every launch and copy has finished when its call returns.
#include "device/ErrorStatus.h"

namespace device {

struct StreamTag;
using cudaStream_t = StreamTag*;  // only the default stream (0) exists

cudaError cudaSetDevice(int device);
cudaError cudaGetDeviceCount(int* count);
// Nothing is ever pending, so this only reports success.
cudaError cudaDeviceSynchronize();
// Frees every allocation, array and graphics registration still alive (the
// latter without touching GL). Texture and surface references bound to them
// must be unbound or re-bound before the next launch, as on a real device.
cudaError cudaDeviceReset();

namespace detail {
// Implemented by the GL interop part.
void releaseAllGraphicsResources();
}  // namespace detail

}  // namespace device
