/*
 * Builds channel descriptions and decides which of them arrays may be made with. Building checks
 * nothing, so a description has to pass the separate validity test before it is relied on.
 */
#include "device/ChannelFormat.h"

namespace device {

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
    cudaChannelFormatDesc desc;
    desc.x = x;
    desc.y = y;
    desc.z = z;
    desc.w = w;
    desc.f = f;
    return desc;
}

bool isValidChannelDesc(const cudaChannelFormatDesc& desc) {
    if (desc.f != cudaChannelFormatKindSigned && desc.f != cudaChannelFormatKindUnsigned &&
        desc.f != cudaChannelFormatKindFloat) {
        return false;
    }
    const int bits[4] = {desc.x, desc.y, desc.z, desc.w};
    bool ended = false;  // a missing channel ends the list: no gaps
    for (int b : bits) {
        if (b == 0) {
            ended = true;
            continue;
        }
        // Widths {32,0,32,0} fail because a channel follows a gap; {8,16,0,0} passes, as widths
        // may differ.
        if (ended || (b != 8 && b != 16 && b != 32)) return false;
        if (desc.f == cudaChannelFormatKindFloat && b == 8) return false;
    }
    // Four zero widths get through the loop, so an empty description is refused here.
    return desc.x != 0;
}

}  // namespace device
