#pragma once
// Byte-buffer hashing with the lookup2 mix: content keys for triangle soups,
// build settings and BVH cache files.
#include <cstdint>

namespace FW {

// The golden-ratio constant every hash state starts from.
constexpr uint32_t hashGoldenRatio = 0x9e3779b9u;

// The nine-step lookup2 mix of three 32-bit words, in place.
inline void jenkinsMix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

// One word folded into a hash: b = c = golden ratio, one mix, the result c.
inline uint32_t combineHash(uint32_t a) {
    uint32_t b = hashGoldenRatio;
    uint32_t c = hashGoldenRatio;
    jenkinsMix(a, b, c);
    return c;
}

// Four words folded into a hash: c += golden ratio, mix, a += d, mix, result c.
inline uint32_t combineHash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    c += hashGoldenRatio;
    jenkinsMix(a, b, c);
    a += d;
    jenkinsMix(a, b, c);
    return c;
}

// Hash of `size` bytes at `ptr` (little-endian words). Aligned pointers and
// sizes take the word-wise path, with the same result.
uint32_t hashBuffer(const void* ptr, int size);

// The same hash for a pointer and a size that are both multiples of 4.
uint32_t hashBufferAlign(const void* ptr, int size);

}  // namespace FW
