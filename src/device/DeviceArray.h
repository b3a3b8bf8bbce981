#pragma once
// Device arrays: the storage of texture and surface bindings (1-D, 2-D and
// layered 2-D), and what a mapped graphics resource hands to the kernels.
// Texels are stored row by row, rows of one layer together, layer after layer.
#include <cstddef>

#include "device/ChannelFormat.h"
#include "device/DeviceMemory.h"
#include "device/ErrorStatus.h"
#include "device/HugePages.h"

namespace device {

enum : unsigned {
    cudaArrayDefault = 0,
    cudaArrayLayered = 1,
    cudaArraySurfaceLoadStore = 2,  // surfaces may be bound to the array
};

struct cudaExtent {
    size_t width = 0, height = 0, depth = 0;
};
inline cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) { return {w, h, d}; }

struct cudaPos {
    size_t x = 0, y = 0, z = 0;
};
inline cudaPos make_cudaPos(size_t x, size_t y, size_t z) { return {x, y, z}; }

struct cudaPitchedPtr {
    void* ptr = nullptr;
    size_t pitch = 0;  // bytes from one row to the next
    size_t xsize = 0;  // logical width (not used for addressing)
    size_t ysize = 0;  // rows per slice
};
inline cudaPitchedPtr make_cudaPitchedPtr(void* p, size_t pitch, size_t xsize, size_t ysize) {
    return {p, pitch, xsize, ysize};
}

class DeviceArray;
using cudaArray = DeviceArray;
using cudaArray_t = DeviceArray*;
using cudaArray_const_t = const DeviceArray*;

// A copy between a pitched pointer and an array, or two of either. The extent
// counts elements when an array takes part, bytes otherwise; positions on a
// pitched pointer count bytes in x.
struct cudaMemcpy3DParms {
    cudaArray_t srcArray = nullptr;
    cudaPos srcPos;
    cudaPitchedPtr srcPtr;
    cudaArray_t dstArray = nullptr;
    cudaPos dstPos;
    cudaPitchedPtr dstPtr;
    cudaExtent extent;
    cudaMemcpyKind kind = cudaMemcpyHostToDevice;
};

class DeviceArray {
public:
    // Leaves data() null when the storage cannot be had.
    DeviceArray(const cudaChannelFormatDesc& desc, size_t width, size_t height, size_t layers, unsigned flags);
    ~DeviceArray();
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    const cudaChannelFormatDesc& desc() const { return desc_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t layers() const { return layers_; }
    unsigned flags() const { return flags_; }
    size_t elementSize() const { return elementSize_; }
    size_t pitch() const { return pitch_; }              // bytes per row
    size_t layerStride() const { return layerStride_; }  // bytes per layer
    size_t sizeBytes() const { return layerStride_ * layers_; }
    // Arrays of 2 MiB or more live on huge pages (device/HugePages.h).
    bool onHugePages() const { return sizeBytes() >= kHugePageBytes; }
    unsigned char* data() const { return data_; }

private:
    cudaChannelFormatDesc desc_;
    size_t width_, height_, layers_;
    unsigned flags_;
    size_t elementSize_, pitch_, layerStride_;
    unsigned char* data_ = nullptr;
};

// A 1-D array when height is 0.
cudaError cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width, size_t height = 0,
                          unsigned flags = cudaArrayDefault);
// Layered 2-D arrays (cudaArrayLayered, depth = layer count) or, with depth 0,
// plain 2-D arrays; 3-D volumes are not supported.
cudaError cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                            unsigned flags = cudaArrayDefault);
// Frees an array made by the two calls above; null succeeds.
cudaError cudaFreeArray(cudaArray_t array);
cudaError cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array);

cudaError cudaMemcpy3D(const cudaMemcpy3DParms* parms);
// Offsets and widths in bytes, whole elements.
cudaError cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                              size_t widthBytes, size_t height, cudaMemcpyKind kind);
cudaError cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                size_t widthBytes, size_t height, cudaMemcpyKind kind);

namespace detail {
// Frees every array made by the calls above (device reset).
void releaseAllArrays();
}  // namespace detail

}  // namespace device
