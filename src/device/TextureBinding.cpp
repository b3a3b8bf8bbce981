/*
 * Turns a bind request into the flat base, pitch and size fields that the inline fetches read.
 * Each bind call runs its checks first and returns a recorded error at the first failure; only
 * then does it call the one setter, which overwrites every field together. Linear memory becomes a
 * single row and pitched memory a single layer, so one address formula serves all three kinds.
 */
#include "device/TextureBinding.h"

#include "device/DeviceMemory.h"

namespace device {

namespace {

// Largest 1-D texture over linear memory, in elements, and largest 2-D side.
constexpr size_t kMaxLinearElements = size_t(1) << 27;
constexpr size_t kMaxTextureSide = 65536;

cudaError checkDesc(size_t elementSize, const cudaChannelFormatDesc& desc) {
    // The device:: prefix is needed because the parameter hides the function of the same name.
    if (!isValidChannelDesc(desc) || device::elementSize(desc) != elementSize) {
        return cudaErrorInvalidChannelDescriptor;
    }
    return cudaSuccess;
}

// A size of 256 gives 255, while 640 & 639 is 512, so 640 gives -1 and wrapping falls back to a
// remainder.
int maskFor(size_t size) { return (size & (size - 1)) == 0 ? static_cast<int>(size - 1) : -1; }

}  // namespace

void TextureBinding::set(const void* start, size_t w, size_t h, size_t l, size_t rowPitch, size_t stride) {
    base = static_cast<const unsigned char*>(start);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    layers = static_cast<int>(l);
    pitch = static_cast<ptrdiff_t>(rowPitch);
    layerStride = static_cast<ptrdiff_t>(stride);
    widthF = static_cast<float>(w);
    heightF = static_cast<float>(h);
    // A side of 1 gives 0, which no unsigned index is below, so linear fetches then leave their
    // direct path.
    innerX = static_cast<unsigned>(w - 1);
    innerY = static_cast<unsigned>(h - 1);
    wrapMaskX = maskFor(w);
    wrapMaskY = maskFor(h);
}

cudaError TextureBinding::bindLinear(size_t elementSize, const cudaChannelFormatDesc& desc, const void* devPtr,
                                     size_t sizeBytes) {
    cudaError status = checkDesc(elementSize, desc);
    if (status != cudaSuccess) return detail::record(status);
    // Division drops a trailing partial element: 10 bytes of 4-byte elements bind 2, and only
    // those 8 bytes are checked below.
    size_t elements = sizeBytes / elementSize;
    if (!devPtr || elements == 0 || elements > kMaxLinearElements) {
        return detail::record(cudaErrorInvalidValue);
    }
    if (!DeviceMemory::contains(devPtr, elements * elementSize)) {
        return detail::record(cudaErrorInvalidDevicePointer);
    }
    set(devPtr, elements, 1, 1, elements * elementSize, elements * elementSize);
    return cudaSuccess;
}

cudaError TextureBinding::bindPitch2D(size_t elementSize, const cudaChannelFormatDesc& desc, const void* devPtr,
                                      size_t w, size_t h, size_t pitchBytes) {
    cudaError status = checkDesc(elementSize, desc);
    if (status != cudaSuccess) return detail::record(status);
    if (!devPtr || w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
        return detail::record(cudaErrorInvalidValue);
    }
    if (pitchBytes < w * elementSize) return detail::record(cudaErrorInvalidPitchValue);
    // The last row needs its texels but not its padding: 3 rows of 200 bytes at pitch 256 need 712
    // bytes, not 768.
    if (!DeviceMemory::contains(devPtr, (h - 1) * pitchBytes + w * elementSize)) {
        return detail::record(cudaErrorInvalidDevicePointer);
    }
    set(devPtr, w, h, 1, pitchBytes, pitchBytes * h);
    return cudaSuccess;
}

cudaError TextureBinding::bindArray(size_t elementSize, const cudaChannelFormatDesc& desc,
                                    cudaArray_const_t array) {
    if (!array || !array->data()) return detail::record(cudaErrorInvalidValue);
    cudaError status = checkDesc(elementSize, desc);
    // The caller's descriptor and the array's own must each match the element size; they are not
    // compared with each other.
    if (status == cudaSuccess) status = checkDesc(elementSize, array->desc());
    if (status != cudaSuccess) return detail::record(status);
    set(array->data(), array->width(), array->height(), array->layers(), array->pitch(), array->layerStride());
    return cudaSuccess;
}

}  // namespace device
