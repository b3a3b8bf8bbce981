#include "bvh/Hash.h"

#include <cstring>

namespace FW {

namespace {

uint32_t readWordLE(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Adds the tail's bytes k = 0..r-1 to a, b, c as the lookup2 tail rule says.
void addTail(const unsigned char* tail, int r, uint32_t& a, uint32_t& b, uint32_t& c) {
    for (int k = 0; k < r; ++k) {
        uint32_t byte = tail[k];
        int shift = 8 * (k % 4);
        if (k < 4)
            a += byte << shift;
        else if (k < 8)
            b += byte << shift;
        else
            c += byte << shift;
    }
}

}  // namespace

uint32_t hashBuffer(const void* ptr, int size) {
    if ((reinterpret_cast<uintptr_t>(ptr) & 3) == 0 && (size & 3) == 0) return hashBufferAlign(ptr, size);

    const unsigned char* bytes = static_cast<const unsigned char*>(ptr);
    uint32_t a = hashGoldenRatio, b = hashGoldenRatio, c = hashGoldenRatio;
    int remaining = size > 0 ? size : 0;
    while (remaining >= 12) {
        a += readWordLE(bytes);
        b += readWordLE(bytes + 4);
        c += readWordLE(bytes + 8);
        jenkinsMix(a, b, c);
        bytes += 12;
        remaining -= 12;
    }
    addTail(bytes, remaining, a, b, c);
    c += uint32_t(remaining);
    jenkinsMix(a, b, c);
    return c;
}

uint32_t hashBufferAlign(const void* ptr, int size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(ptr);
    uint32_t a = hashGoldenRatio, b = hashGoldenRatio, c = hashGoldenRatio;
    int remaining = size > 0 ? size : 0;
    // Words are copied out (not dereferenced) to stay within aliasing rules;
    // the program only runs on little-endian machines, as the file format does.
    uint32_t words[3];
    while (remaining >= 12) {
        std::memcpy(words, bytes, 12);
        a += words[0];
        b += words[1];
        c += words[2];
        jenkinsMix(a, b, c);
        bytes += 12;
        remaining -= 12;
    }
    if (remaining >= 4) {
        std::memcpy(words, bytes, 4);
        a += words[0];
    }
    if (remaining >= 8) {
        std::memcpy(words, bytes + 4, 4);
        b += words[0];
    }
    c += uint32_t(remaining);
    jenkinsMix(a, b, c);
    return c;
}

}  // namespace FW
