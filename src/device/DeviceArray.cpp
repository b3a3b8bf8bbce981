/*
 * Creates, frees and copies device arrays. Creation checks the format and sizes, then enters the
 * array in a mutex-guarded registry, through which cudaFreeArray refuses pointers it doesn't hold
 * and a device reset finds what is still alive. The 2-D copies only translate byte arguments into
 * a cudaMemcpy3DParms, so copy3D does the work for all of them: it reduces source and destination
 * to an origin, a pitch and a slice step, checks both, then moves rows. Copies don't consult the
 * registry, so an array passed to them must still be alive.
 */
#include "device/DeviceArray.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "device/HugePages.h"

namespace device {

namespace {

// Limits of the targeted device generation, which also keep sizes far from overflow.
constexpr size_t kMaxArrayWidth = 65536;
constexpr size_t kMaxArrayHeight = 65536;
constexpr size_t kMaxLayers = 2048;

// Owns the arrays handed out by makeArray until cudaFreeArray or releaseAllArrays takes them; the
// mutex guards the set.
struct ArrayRegistry {
    std::mutex mutex;
    std::set<const DeviceArray*> arrays;
};

// The function-local static is built on first use, so the registry exists even for a call made
// during another file's static initialisation.
ArrayRegistry& arrayRegistry() {
    static ArrayRegistry instance;
    return instance;
}

// Returns a plain status that the public calls pass to detail::record. Once both pointers are
// known to be non-null, the output is null on every failure.
cudaError makeArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width, size_t height,
                    size_t layers, unsigned flags) {
    if (!array || !desc) return cudaErrorInvalidValue;
    *array = nullptr;
    if (!isValidChannelDesc(*desc)) return cudaErrorInvalidChannelDescriptor;
    // A height or layer count of 0 passes, and the constructor stores it as 1; only a zero width
    // is refused.
    if (width == 0 || width > kMaxArrayWidth || height > kMaxArrayHeight || layers > kMaxLayers) {
        return cudaErrorInvalidValue;
    }
    auto* made = new DeviceArray(*desc, width, height, layers, flags);
    // The constructor reports failed storage through a null data(), so the object is deleted
    // before it ever reaches the registry.
    if (!made->data()) {
        delete made;
        return cudaErrorMemoryAllocation;
    }
    ArrayRegistry& r = arrayRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.arrays.insert(made);
    *array = made;
    return cudaSuccess;
}

// One side of a copy: where it starts and how it steps, with the kind's checks.
struct CopySide {
    unsigned char* origin = nullptr;
    size_t pitch = 0;
    size_t slice = 0;
};

// An array side: the region pos + extent (elements) must lie inside the array.
cudaError arraySide(const DeviceArray* a, const cudaPos& pos, const cudaExtent& e, CopySide* side) {
    if (!a->data()) return cudaErrorInvalidValue;
    // Each extent is compared with the room left after the position, not added to it, so huge
    // values can't wrap around. In an array 256 wide, x = 250 leaves 6 elements, and a width of 10
    // is refused.
    if (pos.x > a->width() || e.width > a->width() - pos.x || pos.y > a->height() ||
        e.height > a->height() - pos.y || pos.z > a->layers() || e.depth > a->layers() - pos.z) {
        return cudaErrorInvalidValue;
    }
    side->origin = a->data() + pos.z * a->layerStride() + pos.y * a->pitch() + pos.x * a->elementSize();
    side->pitch = a->pitch();
    side->slice = a->layerStride();
    return cudaSuccess;
}

// A pitched-pointer side; device pointers are checked against the allocations.
cudaError pointerSide(const cudaPitchedPtr& p, const cudaPos& pos, size_t rowBytes, const cudaExtent& e,
                      bool onDevice, CopySide* side) {
    if (!p.ptr || p.pitch < rowBytes) return cudaErrorInvalidValue;
    // A ysize of 0 means the slices are packed as tightly as the copied rows; otherwise ysize sets
    // the distance between slices.
    size_t rows = p.ysize ? p.ysize : e.height;
    side->origin = static_cast<unsigned char*>(p.ptr) + pos.z * p.pitch * rows + pos.y * p.pitch + pos.x;
    side->pitch = p.pitch;
    side->slice = p.pitch * rows;
    // Bytes from the first copied to the last, where the final row counts only its own bytes: one
    // slice of 3 rows, 16 bytes wide at pitch 64, spans 2 * 64 + 16 = 144. The subtractions need a
    // non-zero height and depth, which copy3D ensures by returning early for empty extents.
    size_t span = (e.depth - 1) * side->slice + (e.height - 1) * side->pitch + rowBytes;
    if (onDevice && !DeviceMemory::contains(side->origin, span)) return cudaErrorInvalidValue;
    return cudaSuccess;
}

cudaError copy3D(const cudaMemcpy3DParms& p) {
    if (p.kind < cudaMemcpyHostToHost || p.kind > cudaMemcpyDefault) {
        return cudaErrorInvalidMemcpyDirection;
    }
    // Each side must name exactly one of an array and a pointer; both or neither is refused.
    if ((p.srcArray != nullptr) == (p.srcPtr.ptr != nullptr) ||
        (p.dstArray != nullptr) == (p.dstPtr.ptr != nullptr)) {
        return cudaErrorInvalidValue;
    }
    cudaExtent e = p.extent;
    if (e.width == 0 || e.height == 0 || e.depth == 0) return cudaSuccess;
    // With an array involved the width counts its elements; two arrays must agree.
    size_t element = p.srcArray ? p.srcArray->elementSize() : p.dstArray ? p.dstArray->elementSize() : 1;
    if (p.srcArray && p.dstArray && p.srcArray->elementSize() != p.dstArray->elementSize()) {
        return cudaErrorInvalidValue;
    }
    size_t rowBytes = e.width * element;
    // These flags decide only whether a pointer side is looked up among the device allocations.
    // cudaMemcpyHostToHost and cudaMemcpyDefault set neither, and array sides have their own
    // bounds check.
    bool deviceSource = p.kind == cudaMemcpyDeviceToHost || p.kind == cudaMemcpyDeviceToDevice;
    bool deviceTarget = p.kind == cudaMemcpyHostToDevice || p.kind == cudaMemcpyDeviceToDevice;
    CopySide src, dst;
    cudaError status = p.srcArray ? arraySide(p.srcArray, p.srcPos, e, &src)
                                  : pointerSide(p.srcPtr, p.srcPos, rowBytes, e, deviceSource, &src);
    if (status != cudaSuccess) return status;
    status = p.dstArray ? arraySide(p.dstArray, p.dstPos, e, &dst)
                        : pointerSide(p.dstPtr, p.dstPos, rowBytes, e, deviceTarget, &dst);
    if (status != cudaSuccess) return status;
    // Rows are moved one at a time because the two sides may have different pitches and slice
    // steps.
    for (size_t z = 0; z < e.depth; ++z) {
        for (size_t y = 0; y < e.height; ++y) {
            // memmove allows a source row and its target row to overlap, as when copying within
            // one array.
            std::memmove(dst.origin + z * dst.slice + y * dst.pitch, src.origin + z * src.slice + y * src.pitch,
                         rowBytes);
        }
    }
    return cudaSuccess;
}

}  // namespace

// ---- DeviceArray -----------------------------------------------------------------

DeviceArray::DeviceArray(const cudaChannelFormatDesc& desc, size_t width, size_t height, size_t layers,
                         unsigned flags)
    : desc_(desc),
      width_(width),
      height_(height ? height : 1),
      layers_(layers ? layers : 1),
      flags_(flags),
      elementSize_(device::elementSize(desc)),
      pitch_(width * elementSize_),
      layerStride_(pitch_ * height_) {
    // Large arrays (G-buffer images, shadow maps) are read at scattered texels.
    if (onHugePages()) {
        data_ = static_cast<unsigned char*>(allocateHugePages(sizeBytes()));
        return;
    }
    // std::aligned_alloc expects a size that is a multiple of the alignment, so 100 bytes become
    // 128.
    size_t bytes = (sizeBytes() + 63) / 64 * 64;
    data_ = static_cast<unsigned char*>(std::aligned_alloc(64, bytes ? bytes : 64));
}

DeviceArray::~DeviceArray() {
    // onHugePages depends only on the size, which never changes after construction, so the
    // destructor picks the same allocator as the constructor did.
    if (onHugePages())
        freeHugePages(data_, sizeBytes());
    else
        std::free(data_);
}

// ---- Runtime calls ------------------------------------------------------------------

cudaError cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width, size_t height,
                          unsigned flags) {
    // The layered flag is dropped because this call makes a single layer; height 0 gives a 1-D
    // array.
    return detail::record(makeArray(array, desc, width, height, 1, flags & ~cudaArrayLayered));
}

cudaError cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                            unsigned flags) {
    if (array) *array = nullptr;
    bool layered = (flags & cudaArrayLayered) != 0;
    // Depth is the layer count of a layered array, so it can't be 0 there; without the flag a
    // depth would mean a volume, which isn't supported.
    if (layered && extent.depth == 0) return detail::record(cudaErrorInvalidValue);
    if (!layered && extent.depth != 0) return detail::record(cudaErrorNotSupported);
    return detail::record(makeArray(array, desc, extent.width, extent.height, extent.depth, flags));
}

cudaError cudaFreeArray(cudaArray_t array) {
    if (!array) return cudaSuccess;
    ArrayRegistry& r = arrayRegistry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Erasing is also the ownership test: an unknown or already freed pointer is refused
        // before anything is deleted. The lock ends before the delete, as the array can no longer
        // be found by then.
        if (r.arrays.erase(array) == 0) return detail::record(cudaErrorInvalidValue);
    }
    delete array;
    return cudaSuccess;
}

namespace detail {

void releaseAllArrays() {
    ArrayRegistry& r = arrayRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DeviceArray* array : r.arrays) delete array;
    r.arrays.clear();
}

}  // namespace detail

cudaError cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array) {
    if (!desc || !array) return detail::record(cudaErrorInvalidValue);
    *desc = array->desc();
    return cudaSuccess;
}

cudaError cudaMemcpy3D(const cudaMemcpy3DParms* parms) {
    if (!parms) return detail::record(cudaErrorInvalidValue);
    return detail::record(copy3D(*parms));
}

cudaError cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                              size_t widthBytes, size_t height, cudaMemcpyKind kind) {
    if (!dst) return detail::record(cudaErrorInvalidValue);
    size_t element = dst->elementSize();
    // Arrays are addressed in elements, so byte offsets and widths must divide evenly: with 4-byte
    // elements, an offset of 8 becomes x = 2 and an offset of 6 is refused.
    if (wOffset % element || widthBytes % element) return detail::record(cudaErrorInvalidValue);
    cudaMemcpy3DParms p;
    p.srcPtr = make_cudaPitchedPtr(const_cast<void*>(src), spitch, widthBytes, height);
    p.dstArray = dst;
    p.dstPos = make_cudaPos(wOffset / element, hOffset, 0);
    // A depth of 1 makes this a one-slice copy; 0 would count as empty and copy nothing.
    p.extent = make_cudaExtent(widthBytes / element, height, 1);
    p.kind = kind;
    return cudaMemcpy3D(&p);
}

cudaError cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                size_t widthBytes, size_t height, cudaMemcpyKind kind) {
    if (!src) return detail::record(cudaErrorInvalidValue);
    size_t element = src->elementSize();
    if (wOffset % element || widthBytes % element) return detail::record(cudaErrorInvalidValue);
    cudaMemcpy3DParms p;
    p.srcArray = const_cast<cudaArray_t>(src);
    p.srcPos = make_cudaPos(wOffset / element, hOffset, 0);
    p.dstPtr = make_cudaPitchedPtr(dst, dpitch, widthBytes, height);
    p.extent = make_cudaExtent(widthBytes / element, height, 1);
    p.kind = kind;
    return cudaMemcpy3D(&p);
}

}  // namespace device
