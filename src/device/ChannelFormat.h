#pragma once
// Channel formats: the bits of each of up to four channels and their kind.
// Arrays carry one; texture bindings are checked against it.
#include <cstddef>

#include "device/VectorTypes.h"

namespace device {

enum cudaChannelFormatKind {
    cudaChannelFormatKindSigned = 0,
    cudaChannelFormatKindUnsigned = 1,
    cudaChannelFormatKindFloat = 2,
    cudaChannelFormatKindNone = 3,
};

struct cudaChannelFormatDesc {
    int x = 0, y = 0, z = 0, w = 0;  // bits per channel
    cudaChannelFormatKind f = cudaChannelFormatKindNone;
};

inline bool operator==(const cudaChannelFormatDesc& a, const cudaChannelFormatDesc& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.f == b.f;
}
inline bool operator!=(const cudaChannelFormatDesc& a, const cudaChannelFormatDesc& b) { return !(a == b); }

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f);

// True when the channels are 8, 16 or 32 bits, present ones first, and the kind
// suits them (float channels are 16 or 32 bits).
bool isValidChannelDesc(const cudaChannelFormatDesc& desc);
// Bytes of one element.
inline size_t elementSize(const cudaChannelFormatDesc& desc) {
    return static_cast<size_t>(desc.x + desc.y + desc.z + desc.w) / 8;
}

// ---- The format of an element type -----------------------------------------

template <class T>
struct ChannelOf;
#define DEVICE_CHANNEL_OF(T, BITS, COUNT, KIND)                                    \
    template <>                                                                    \
    struct ChannelOf<T> {                                                          \
        static constexpr int bits = BITS;                                          \
        static constexpr int count = COUNT;                                        \
        static constexpr cudaChannelFormatKind kind = cudaChannelFormatKind##KIND; \
    };
DEVICE_CHANNEL_OF(float, 32, 1, Float)
DEVICE_CHANNEL_OF(float2, 32, 2, Float)
DEVICE_CHANNEL_OF(float4, 32, 4, Float)
DEVICE_CHANNEL_OF(int, 32, 1, Signed)
DEVICE_CHANNEL_OF(int2, 32, 2, Signed)
DEVICE_CHANNEL_OF(int4, 32, 4, Signed)
DEVICE_CHANNEL_OF(unsigned, 32, 1, Unsigned)
DEVICE_CHANNEL_OF(uint2, 32, 2, Unsigned)
DEVICE_CHANNEL_OF(uint4, 32, 4, Unsigned)
DEVICE_CHANNEL_OF(unsigned char, 8, 1, Unsigned)
DEVICE_CHANNEL_OF(uchar2, 8, 2, Unsigned)
DEVICE_CHANNEL_OF(uchar4, 8, 4, Unsigned)
DEVICE_CHANNEL_OF(signed char, 8, 1, Signed)
DEVICE_CHANNEL_OF(char4, 8, 4, Signed)
DEVICE_CHANNEL_OF(unsigned short, 16, 1, Unsigned)
DEVICE_CHANNEL_OF(ushort2, 16, 2, Unsigned)
DEVICE_CHANNEL_OF(ushort4, 16, 4, Unsigned)
#undef DEVICE_CHANNEL_OF

template <class T>
constexpr cudaChannelFormatDesc cudaCreateChannelDesc() {
    using C = ChannelOf<T>;
    return {C::bits, C::count > 1 ? C::bits : 0, C::count > 2 ? C::bits : 0, C::count > 3 ? C::bits : 0, C::kind};
}

}  // namespace device
