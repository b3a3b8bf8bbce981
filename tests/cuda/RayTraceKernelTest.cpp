// The ray tracer's first steps on hand-made inputs: one texel per 2 x 2 block
// with the G-buffer's normal bytes, the depth code and black indirect light.
#include <gtest/gtest.h>

#include <string>

#include "KernelInputs.h"

using namespace device;

namespace {

const glm::ivec3 kWhite(255, 255, 255);

uint32_t depthCodeOf(const RayCastTexel& texel) { return texel.y >> 16; }
uint32_t normalBytesOf(const RayCastTexel& texel) { return texel.x & 0x00FFFFFFu; }
uint32_t colourBytesOf(const RayCastTexel& texel) { return (texel.x >> 24) | ((texel.y & 0xFFFFu) << 8); }

}  // namespace

TEST(RayTraceKernel, WritesTheBlockNormalAndDepthCode) {
    constexpr uint32_t kMacro = 7;  // a table slot holding a macro material
    struct Case {
        const char* name;
        float depth;
        uint32_t material;
        uint32_t depthCode;
    } cases[] = {
        {"depth 10", 10.0f, 0, 6553},
        {"depth 0", 0.0f, 0, 0},
        {"depth 99.99", 99.99f, 0, 65529},
        {"depth 100 saturates", 100.0f, 0, 65535},
        {"sky at 1000 saturates", 1000.0f, kSkyMaterialIndex, 65535},
        {"macro at 0.3: a hundredfold", 0.3f, kMacro, 19660},
        {"macro at 1 saturates", 1.0f, kMacro, 65535},
        // Index 100 + 7 would be a macro record if the table were read past 99.
        {"index 107 is not looked up", 0.3f, 107, 196},
        {"index 2^31 is not looked up", 0.3f, 1u << 31, 196},
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        in.material(int(kMacro)).type = MaterialType::Macro;
        in.material(107).type = MaterialType::Macro;
        GeometryTexel texel = geometryTexel(c.depth, glm::ivec3(0x12, -127, 127), kWhite, c.material);
        texel.y |= 0xAB000000u;  // byte 3 of the normal word is not part of the normal
        in.setGeometry(0, 0, texel);
        in.fillRayCast(RayCastTexel{0xFFFFFFFFu, 0xFFFFFFFFu});
        ASSERT_EQ(in.runRayTrace(), cudaSuccess) << c.name;
        RayCastTexel out = in.rayCast(1, 0, 0);
        EXPECT_EQ(depthCodeOf(out), c.depthCode) << c.name;
        EXPECT_EQ(normalBytesOf(out), 0x007F8112u) << c.name;
        EXPECT_EQ(colourBytesOf(out), 0u) << c.name << ": indirect light is black until rays are traced";
    }
}

TEST(RayTraceKernel, OneTexelPerTwoByTwoBlockFromItsFirstPixel) {
    // Texel (bx, by) describes pixel (2 bx, 2 by); the other three are not read.
    KernelInputs in(5, 3);
    in.fillGeometry(geometryTexel(50.0f, glm::ivec3(1, 1, 1), kWhite, 0));
    in.setGeometry(0, 0, geometryTexel(1.0f, glm::ivec3(1, 2, 3), kWhite, 0));
    in.setGeometry(2, 0, geometryTexel(2.0f, glm::ivec3(4, 5, 6), kWhite, 0));
    ASSERT_EQ(in.runRayTrace(), cudaSuccess);
    EXPECT_EQ(in.rayCast(1, 0, 0).x, 0x030201u);
    EXPECT_EQ(depthCodeOf(in.rayCast(1, 0, 0)), 655u);
    EXPECT_EQ(in.rayCast(1, 1, 0).x, 0x060504u);
    EXPECT_EQ(depthCodeOf(in.rayCast(1, 1, 0)), 1310u);
}

TEST(RayTraceKernel, AndTheFilterRefuseAnImageWithoutAWholeBlock) {
    // One pixel wide or high: the half-resolution grid is empty.
    for (glm::ivec2 size : {glm::ivec2(1, 1), glm::ivec2(1, 6), glm::ivec2(6, 1)}) {
        KernelInputs in(size.x, size.y);
        EXPECT_EQ(in.runRayTrace(), cudaErrorInvalidConfiguration);
        EXPECT_EQ(in.runFilter(0), cudaErrorInvalidConfiguration);
        EXPECT_EQ(in.runFilter(1), cudaErrorInvalidConfiguration);
    }
}
