// The indirect-light filter passes on hand-made ray-cast buffers: what they
// keep whatever their smoothing does (isolated and uniform texels, the normal
// and depth bytes of the first buffer).
#include <gtest/gtest.h>

#include <string>

#include "KernelInputs.h"

using namespace device;

namespace {

uint32_t depthCodeOf(const RayCastTexel& texel) { return texel.y >> 16; }
uint32_t normalBytesOf(const RayCastTexel& texel) { return texel.x & 0x00FFFFFFu; }
uint32_t colourBytesOf(const RayCastTexel& texel) { return (texel.x >> 24) | ((texel.y & 0xFFFFu) << 8); }

// Normal and depth exactly, colour bytes within one step of truncation.
void expectTexel(const RayCastTexel& got, const RayCastTexel& expected, const std::string& where) {
    EXPECT_EQ(normalBytesOf(got), normalBytesOf(expected)) << where;
    EXPECT_EQ(depthCodeOf(got), depthCodeOf(expected)) << where;
    const uint32_t a = colourBytesOf(got), b = colourBytesOf(expected);
    for (int byte = 0; byte < 3; ++byte)
        EXPECT_NEAR(int((a >> (8 * byte)) & 0xFF), int((b >> (8 * byte)) & 0xFF), 1) << where << ", colour " << byte;
}

// A 16 x 16 image (8 x 8 texels) of isolated texels: every other texel lies
// 1000 depth codes (1.5 units) or more away, so only the centre weighs.
void isolatedTexels(KernelInputs& in) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            glm::ivec3 colour(x * 30, y * 30, (x + y) % 2 ? 255 : 0);
            uint16_t code = uint16_t(1000 * (x + 8 * y) + 100);
            in.setRayCast(x, y, rayCastTexel(glm::ivec3(0, 127, 0), colour, code));
        }
}

}  // namespace

TEST(IndirectLightFilterKernel, IsolatedTexelsKeepTheirColourThroughBothPasses) {
    KernelInputs in(16, 16);
    isolatedTexels(in);
    RayCastTexel before[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) before[y][x] = in.rayCast(1, x, y);
    ASSERT_EQ(in.runFilter(0), cudaSuccess);
    ASSERT_EQ(in.runFilter(1), cudaSuccess);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::string where = "texel " + std::to_string(x) + ", " + std::to_string(y);
            // Pass 0 copies whole texels into the second buffer, pass 1 brings the
            // colour back into the first, whose normal and depth stay as they were.
            expectTexel(in.rayCast(2, x, y), before[y][x], where + " of the second buffer");
            expectTexel(in.rayCast(1, x, y), before[y][x], where + " of the first buffer");
        }
}

TEST(IndirectLightFilterKernel, AUniformAreaStaysUniform) {
    KernelInputs in(16, 16);
    const RayCastTexel uniform = rayCastTexel(glm::ivec3(0, 0, 127), glm::ivec3(40, 80, 120), 2000);
    in.fillRayCast(uniform);
    ASSERT_EQ(in.runFilter(0), cudaSuccess);
    ASSERT_EQ(in.runFilter(1), cudaSuccess);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            expectTexel(in.rayCast(1, x, y), uniform, "texel " + std::to_string(x) + ", " + std::to_string(y));
}
