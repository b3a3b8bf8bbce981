/*
 * Binds a surface reference to a single-layer array by copying its address, pitch, height and
 * format. The reference does not own the storage, so the array must outlive its use.
 */
#include "device/SurfaceReference.h"

namespace device {

cudaError cudaBindSurfaceToArray(SurfaceReference& surf, cudaArray_const_t array) {
    if (!array) return detail::record(cudaErrorInvalidValue);
    return cudaBindSurfaceToArray(surf, array, array->desc());
}

cudaError cudaBindSurfaceToArray(SurfaceReference& surf, cudaArray_const_t array,
                                 const cudaChannelFormatDesc& desc) {
    if (!array || !array->data() || !(array->flags() & cudaArraySurfaceLoadStore) || array->layers() != 1) {
        return detail::record(cudaErrorInvalidValue);
    }
    if (!isValidChannelDesc(desc)) return detail::record(cudaErrorInvalidChannelDescriptor);
    // The caller's descriptor is only checked for validity; the format kept is the array's own.
    surf.channelDesc = array->desc();
    surf.base = array->data();
    surf.pitch = static_cast<ptrdiff_t>(array->pitch());
    surf.widthBytes = static_cast<int>(array->pitch());
    surf.height = static_cast<int>(array->height());
    return cudaSuccess;
}

}  // namespace device
