#pragma once
// Texture references: a declared element type and read mode, run-time filter,
// address and coordinate modes, and a binding. Fetches are inline: they are
// the inner loops of the kernels.
//
// Addressing follows the hardware:
// - normalised coordinates are scaled by the bound size first;
// - point filtering reads texel floor(coordinate);
// - linear filtering samples at coordinate - 0.5 and blends the four texels
//   around that point by its fractional parts, each texel addressed on its own;
// - clamp repeats the edge texel, wrap and mirror repeat the image (with
//   normalised coordinates only; unnormalised they act as clamp), border reads
//   zero outside;
// - a layer index is clamped to the bound layers; a 1-D fetch outside the bound
//   elements and any fetch through an unbound reference read zero.
// Filter weights are exact floats rather than the hardware's 8-bit fractions.
#include <cstddef>

#include "device/ChannelFormat.h"
#include "device/DeviceArray.h"
#include "device/TexelTraits.h"
#include "device/TextureBinding.h"

// Fetches are forced inline: the compiler's size heuristics otherwise keep the
// bilinear fetch out of line, which costs half its speed.
#define DEVICE_INLINE inline __attribute__((always_inline))

namespace device {

enum cudaTextureFilterMode {
    cudaFilterModePoint = 0,
    cudaFilterModeLinear = 1,
};

enum cudaTextureAddressMode {
    cudaAddressModeWrap = 0,
    cudaAddressModeClamp = 1,
    cudaAddressModeMirror = 2,
    cudaAddressModeBorder = 3,
};

template <class T, cudaTextureReadMode Mode = cudaReadModeElementType>
struct TextureReference {
    using Element = T;
    using Traits = TexelTraits<T, Mode>;
    using Result = typename Traits::Result;

    int normalized = 0;
    cudaTextureFilterMode filterMode = cudaFilterModePoint;
    cudaTextureAddressMode addressMode[3] = {cudaAddressModeClamp, cudaAddressModeClamp, cudaAddressModeClamp};
    cudaChannelFormatDesc channelDesc = cudaCreateChannelDesc<T>();
    TextureBinding bound;  // set by the cudaBind* calls below
};

// ---- Binding ---------------------------------------------------------------------

// Linear memory of `size` bytes for tex1Dfetch. `offset` (may be null) is always 0.
template <class T, cudaTextureReadMode M>
cudaError cudaBindTexture(size_t* offset, TextureReference<T, M>& tex, const void* devPtr,
                          const cudaChannelFormatDesc& desc, size_t size) {
    if (offset) *offset = 0;
    cudaError status = tex.bound.bindLinear(sizeof(T), desc, devPtr, size);
    if (status == cudaSuccess) tex.channelDesc = desc;
    return status;
}
template <class T, cudaTextureReadMode M>
cudaError cudaBindTexture(size_t* offset, TextureReference<T, M>& tex, const void* devPtr, size_t size) {
    return cudaBindTexture(offset, tex, devPtr, tex.channelDesc, size);
}

// Pitched 2-D memory: `height` rows of `width` elements, `pitch` bytes apart.
template <class T, cudaTextureReadMode M>
cudaError cudaBindTexture2D(size_t* offset, TextureReference<T, M>& tex, const void* devPtr,
                            const cudaChannelFormatDesc& desc, size_t width, size_t height, size_t pitch) {
    if (offset) *offset = 0;
    cudaError status = tex.bound.bindPitch2D(sizeof(T), desc, devPtr, width, height, pitch);
    if (status == cudaSuccess) tex.channelDesc = desc;
    return status;
}

// A 2-D or layered array; the array's element size must be the reference's.
template <class T, cudaTextureReadMode M>
cudaError cudaBindTextureToArray(TextureReference<T, M>& tex, cudaArray_const_t array,
                                 const cudaChannelFormatDesc& desc) {
    cudaError status = tex.bound.bindArray(sizeof(T), desc, array);
    if (status == cudaSuccess) tex.channelDesc = array->desc();
    return status;
}
template <class T, cudaTextureReadMode M>
cudaError cudaBindTextureToArray(TextureReference<T, M>& tex, cudaArray_const_t array) {
    if (!array) return detail::record(cudaErrorInvalidValue);
    return cudaBindTextureToArray(tex, array, array->desc());
}

template <class T, cudaTextureReadMode M>
cudaError cudaUnbindTexture(TextureReference<T, M>& tex) {
    tex.bound.unbind();
    return cudaSuccess;
}

// ---- Fetch machinery ---------------------------------------------------------------

namespace detail {

// Coordinates are limited to +-2^30 before conversion, so that every float
// (NaN included, which goes to the lower limit) converts to a defined int.
inline float limitCoordinate(float v) {
    constexpr float kLimit = 1073741824.0f;
    v = v > -kLimit ? v : -kLimit;
    return v < kLimit ? v : kLimit;
}

inline int floorToInt(float v) {
    int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}

// Wrap and mirror repeat only under normalised coordinates.
inline cudaTextureAddressMode effectiveMode(cudaTextureAddressMode mode, int normalized) {
    if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror)) {
        return cudaAddressModeClamp;
    }
    return mode;
}

// The texel an index addresses under `mode`, or -1 for a border texel (zero).
inline int addressTexel(int i, int size, int wrapMask, cudaTextureAddressMode mode) {
    switch (mode) {
    case cudaAddressModeWrap: {
        if (wrapMask >= 0) return i & wrapMask;
        int r = i % size;
        return r < 0 ? r + size : r;
    }
    case cudaAddressModeMirror: {
        int period = 2 * size;
        int r = i % period;
        if (r < 0) r += period;
        return r < size ? r : period - 1 - r;
    }
    case cudaAddressModeBorder: return i >= 0 && i < size ? i : -1;
    default: return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

template <class Ref>
inline typename Ref::Result loadTexel(const TextureBinding& b, const unsigned char* layer, int x, int y) {
    if (x < 0 || y < 0) return typename Ref::Result{};
    return Ref::Traits::load(layer + y * b.pitch + x * static_cast<ptrdiff_t>(sizeof(typename Ref::Element)));
}

template <class Ref>
__attribute__((noinline)) typename Ref::Result pointAtEdge(const Ref& t, const unsigned char* layer, int ix,
                                                           int iy) {
    const TextureBinding& b = t.bound;
    if (b.width == 0) return typename Ref::Result{};
    int x = addressTexel(ix, b.width, b.wrapMaskX, effectiveMode(t.addressMode[0], t.normalized));
    int y = addressTexel(iy, b.height, b.wrapMaskY, effectiveMode(t.addressMode[1], t.normalized));
    return Ref::Traits::finish(loadTexel<Ref>(b, layer, x, y));
}

template <class Ref>
DEVICE_INLINE typename Ref::Result fetchPoint(const Ref& t, const unsigned char* layer, float x, float y) {
    const TextureBinding& b = t.bound;
    int ix = floorToInt(limitCoordinate(x));
    int iy = floorToInt(limitCoordinate(y));
    if (static_cast<unsigned>(ix) < static_cast<unsigned>(b.width) &&
        static_cast<unsigned>(iy) < static_cast<unsigned>(b.height)) {
        return Ref::Traits::finish(loadTexel<Ref>(b, layer, ix, iy));
    }
    return pointAtEdge(t, layer, ix, iy);
}

// The bilinear footprint touches the image border: each texel is addressed on
// its own. Out of line, so that the common case stays small enough to inline.
template <class Ref>
__attribute__((noinline)) typename Ref::Result linearAtEdge(const Ref& t, const unsigned char* layer, int ix,
                                                            int iy, float fx, float fy) {
    using Result = typename Ref::Result;
    const TextureBinding& b = t.bound;
    if (b.width == 0) return Result{};
    cudaTextureAddressMode modeX = effectiveMode(t.addressMode[0], t.normalized);
    cudaTextureAddressMode modeY = effectiveMode(t.addressMode[1], t.normalized);
    int x0 = addressTexel(ix, b.width, b.wrapMaskX, modeX);
    int x1 = addressTexel(ix + 1, b.width, b.wrapMaskX, modeX);
    int y0 = addressTexel(iy, b.height, b.wrapMaskY, modeY);
    int y1 = addressTexel(iy + 1, b.height, b.wrapMaskY, modeY);
    Result top = loadTexel<Ref>(b, layer, x0, y0) * (1.0f - fx) + loadTexel<Ref>(b, layer, x1, y0) * fx;
    Result bottom = loadTexel<Ref>(b, layer, x0, y1) * (1.0f - fx) + loadTexel<Ref>(b, layer, x1, y1) * fx;
    return Ref::Traits::finish(top * (1.0f - fy) + bottom * fy);
}

template <class Ref>
DEVICE_INLINE typename Ref::Result fetchLinear(const Ref& t, const unsigned char* layer, float x, float y) {
    using Result = typename Ref::Result;
    constexpr ptrdiff_t kSize = sizeof(typename Ref::Element);
    const TextureBinding& b = t.bound;
    x = limitCoordinate(x - 0.5f);
    y = limitCoordinate(y - 0.5f);
    int ix = floorToInt(x), iy = floorToInt(y);
    float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    ptrdiff_t right = kSize, down = b.pitch;  // from the first texel to its neighbours
    if (static_cast<unsigned>(ix) >= b.innerX || static_cast<unsigned>(iy) >= b.innerY) {
        if (!t.normalized || t.addressMode[0] != cudaAddressModeWrap || t.addressMode[1] != cudaAddressModeWrap ||
            (b.wrapMaskX | b.wrapMaskY) < 0) {
            return linearAtEdge(t, layer, ix, iy, fx, fy);
        }
        // Power-of-two sizes wrap by masks: the small material textures, mostly.
        int x0 = ix & b.wrapMaskX, y0 = iy & b.wrapMaskY;
        right = (((ix + 1) & b.wrapMaskX) - x0) * kSize;
        down = (((iy + 1) & b.wrapMaskY) - y0) * b.pitch;
        ix = x0;
        iy = y0;
    }
    const unsigned char* p = layer + iy * b.pitch + ix * kSize;
    Result top = Ref::Traits::load(p) * (1.0f - fx) + Ref::Traits::load(p + right) * fx;
    Result bottom = Ref::Traits::load(p + down) * (1.0f - fx) + Ref::Traits::load(p + down + right) * fx;
    return Ref::Traits::finish(top * (1.0f - fy) + bottom * fy);
}

template <class Ref>
DEVICE_INLINE typename Ref::Result fetch2D(const Ref& t, const unsigned char* layer, float x, float y) {
    if (t.normalized) {
        x *= t.bound.widthF;
        y *= t.bound.heightF;
    }
    if constexpr (Ref::Traits::filterable) {
        if (t.filterMode == cudaFilterModeLinear) return fetchLinear(t, layer, x, y);
    }
    return fetchPoint(t, layer, x, y);
}

}  // namespace detail

// ---- Fetches ------------------------------------------------------------------------

// Element `i` of linear memory; zero outside the bound elements.
template <class T, cudaTextureReadMode M>
DEVICE_INLINE typename TextureReference<T, M>::Result tex1Dfetch(const TextureReference<T, M>& t, int i) {
    using Ref = TextureReference<T, M>;
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(t.bound.width)) return typename Ref::Result{};
    return Ref::Traits::finish(Ref::Traits::load(t.bound.base + static_cast<ptrdiff_t>(i) * ptrdiff_t(sizeof(T))));
}

template <class T, cudaTextureReadMode M>
DEVICE_INLINE typename TextureReference<T, M>::Result tex2D(const TextureReference<T, M>& t, float x, float y) {
    return detail::fetch2D(t, t.bound.base, x, y);
}

template <class T, cudaTextureReadMode M>
DEVICE_INLINE typename TextureReference<T, M>::Result tex2DLayered(const TextureReference<T, M>& t, float x,
                                                                   float y, int layer) {
    const TextureBinding& b = t.bound;
    if (layer >= b.layers) layer = b.layers - 1;
    if (layer < 0) layer = 0;
    return detail::fetch2D(t, b.base + layer * b.layerStride, x, y);
}

}  // namespace device
