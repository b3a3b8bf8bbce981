#pragma once
// What a texture reference is bound to: linear memory (1-D fetches), pitched
// 2-D memory or an array (2-D or layered), reduced to one addressing form that
// the inline fetches use without asking which kind it is. An unbound reference
// has width 0, and every fetch through it reads zero.
#include <cstddef>

#include "device/ChannelFormat.h"
#include "device/DeviceArray.h"
#include "device/ErrorStatus.h"

namespace device {

struct TextureBinding {
    const unsigned char* base = nullptr;
    ptrdiff_t pitch = 0;        // bytes from one row to the next
    ptrdiff_t layerStride = 0;  // bytes from one layer to the next
    int width = 0, height = 0, layers = 0;
    float widthF = 0.0f, heightF = 0.0f;  // scale of normalised coordinates
    // Width - 1 and height - 1 (0 when unbound): a bilinear footprint whose first
    // texel index is below these lies wholly inside the image.
    unsigned innerX = 0, innerY = 0;
    // Size - 1 when the size is a power of two (wrapping is then a mask), else -1.
    int wrapMaskX = -1, wrapMaskY = -1;

    // Each checks the arguments against the element size and the allocations,
    // leaves the binding unchanged on failure.
    cudaError bindLinear(size_t elementSize, const cudaChannelFormatDesc& desc, const void* devPtr,
                         size_t sizeBytes);
    cudaError bindPitch2D(size_t elementSize, const cudaChannelFormatDesc& desc, const void* devPtr, size_t width,
                          size_t height, size_t pitchBytes);
    cudaError bindArray(size_t elementSize, const cudaChannelFormatDesc& desc, cudaArray_const_t array);
    void unbind() { *this = TextureBinding(); }

private:
    void set(const void* base, size_t width, size_t height, size_t layers, size_t pitch, size_t layerStride);
};

}  // namespace device
