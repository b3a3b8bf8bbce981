// The indirect-light filter passes on hand-made ray-cast buffers: what they
// keep whatever their smoothing does (isolated and uniform texels, the normal
// and depth bytes of the first buffer).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "KernelInputs.h"

using namespace device;

namespace {

uint32_t depthCodeOf(const RayCastTexel& texel) { return texel::depthCodeOf(texel.y); }
uint32_t normalBytesOf(const RayCastTexel& texel) { return texel.x & texel::kNormalBits; }
uint32_t colourBytesOf(const RayCastTexel& texel) {
    return texel::rayCastRed(texel.x) | texel::rayCastGreen(texel.y) << 8 | texel::rayCastBlue(texel.y) << 16;
}

// Normal and depth exactly, colour bytes within one step of truncation.
void expectTexel(const RayCastTexel& got, const RayCastTexel& expected, const std::string& where) {
    EXPECT_EQ(normalBytesOf(got), normalBytesOf(expected)) << where;
    EXPECT_EQ(depthCodeOf(got), depthCodeOf(expected)) << where;
    const uint32_t a = colourBytesOf(got), b = colourBytesOf(expected);
    for (int byte = 0; byte < 3; ++byte)
        EXPECT_NEAR(int((a >> (8 * byte)) & 0xFF), int((b >> (8 * byte)) & 0xFF), 1)
            << where << ", colour " << byte;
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

namespace {

// Colour bytes that differ from texel to texel, deterministically.
glm::ivec3 patternColour(int x, int y, int seed) {
    return glm::ivec3((x * 37 + y * 11 + seed) % 256, (x * 5 + y * 53 + 2 * seed) % 256, (x * y + 3 * seed) % 256);
}

// The colour bytes of the mean of the given texels' colours, truncated.
glm::ivec3 meanColour(const std::vector<glm::ivec3>& colours) {
    glm::dvec3 sum(0.0);
    for (const glm::ivec3& c : colours) sum += glm::dvec3(c);
    return glm::ivec3(sum / double(colours.size()));
}

void expectColourNear(const RayCastTexel& got, glm::ivec3 expected, const std::string& where) {
    const uint32_t colour = colourBytesOf(got);
    EXPECT_NEAR(int(colour & 0xFF), expected.x, 1) << where << ", red";
    EXPECT_NEAR(int((colour >> 8) & 0xFF), expected.y, 1) << where << ", green";
    EXPECT_NEAR(int((colour >> 16) & 0xFF), expected.z, 1) << where << ", blue";
}

// Half resolution 20 x 40 (three blocks across, two down), all texels facing
// +z at one depth, colours from the pattern.
constexpr int kHalfWidth = 20, kHalfHeight = 40;
void uniformSurfaceWithPattern(KernelInputs& in, int buffer, int seed) {
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x)
            in.setRayCast(x, y, rayCastTexel(glm::ivec3(0, 0, 127), patternColour(x, y, seed), 3000), buffer);
}

// The plain mean of the pattern over the 9 x 9 window around (x, y), only the
// texels inside the half-resolution image.
glm::ivec3 windowMean(int x, int y, int seed) {
    std::vector<glm::ivec3> colours;
    for (int j = y - 4; j <= y + 4; ++j)
        for (int i = x - 4; i <= x + 4; ++i)
            if (i >= 0 && j >= 0 && i < kHalfWidth && j < kHalfHeight)
                colours.push_back(patternColour(i, j, seed));
    return meanColour(colours);
}

}  // namespace

TEST(IndirectLightFilterKernel, AUniformSurfaceGetsThePlainMeanOfItsWindowAndTheBorderOnlyInImageTexels) {
    KernelInputs in(2 * kHalfWidth, 2 * kHalfHeight);
    uniformSurfaceWithPattern(in, 1, 0);
    ASSERT_EQ(in.runFilter(0), cudaSuccess);
    // Texels across block seams (x 7/8, y 31/32), the corners and the middle.
    const glm::ivec2 probes[] = {{0, 0}, {19, 39}, {0, 39}, {7, 31}, {8, 32}, {10, 20}, {15, 3}};
    for (glm::ivec2 p : probes) {
        const std::string where = "texel " + std::to_string(p.x) + ", " + std::to_string(p.y);
        const RayCastTexel got = in.rayCast(2, p.x, p.y);
        expectColourNear(got, windowMean(p.x, p.y, 0), where);
        EXPECT_EQ(normalBytesOf(got), 0x7F0000u) << where;
        EXPECT_EQ(depthCodeOf(got), 3000u) << where;
    }
}

TEST(IndirectLightFilterKernel, PassOneFiltersTheSecondBufferIntoTheFirstsColourBytes) {
    KernelInputs in(2 * kHalfWidth, 2 * kHalfHeight);
    // The first buffer holds other colours, another normal and depth: pass 1
    // must read only the second buffer and keep the first one's normal and depth.
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x)
            in.setRayCast(x, y, rayCastTexel(glm::ivec3(0, 127, 0), glm::ivec3(1, 2, 3), 777), 1);
    uniformSurfaceWithPattern(in, 2, 90);
    ASSERT_EQ(in.runFilter(1), cudaSuccess);
    for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(9, 17), glm::ivec2(19, 39)}) {
        const std::string where = "texel " + std::to_string(p.x) + ", " + std::to_string(p.y);
        const RayCastTexel got = in.rayCast(1, p.x, p.y);
        expectColourNear(got, windowMean(p.x, p.y, 90), where);
        EXPECT_EQ(normalBytesOf(got), 0x007F00u) << where;
        EXPECT_EQ(depthCodeOf(got), 777u) << where;
    }
}

TEST(IndirectLightFilterKernel, WeighsNeighboursByFacingAndDepth) {
    // A 9 x 9 window around texel (4, 4) of a 9 x 9 half-resolution image: the
    // centre faces +y with colour 200; each case gives the other texels a
    // normal, depth code and colour 40, and the centre's expected colour.
    const uint16_t kCentreCode = 6554;  // depth 10.0002
    struct Case {
        const char* name;
        glm::ivec3 normal;
        int depthOffsetCode;  // the neighbours' depth code minus the centre's
        glm::ivec3 expected;
    } cases[] = {
        {"at right angles: nothing", glm::ivec3(127, 0, 0), 0, glm::ivec3(200)},
        {"facing away: nothing", glm::ivec3(0, -127, 0), 0, glm::ivec3(200)},
        {"one depth unit away: nothing", glm::ivec3(0, 127, 0), 656, glm::ivec3(200)},
        // 80 neighbours of weight 1: (200 + 80 × 40) / 81.
        {"alike: the plain mean", glm::ivec3(0, 127, 0), 0, glm::ivec3(41)},
        // Half a unit closer: each neighbour weighs 0.5 → (200 + 40 × 40) / 41.
        {"half a unit away: half weight", glm::ivec3(0, 127, 0), -328, glm::ivec3(43)},
    };
    for (const Case& c : cases) {
        KernelInputs in(18, 18);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                in.setRayCast(x, y,
                              rayCastTexel(c.normal, glm::ivec3(40), uint16_t(kCentreCode + c.depthOffsetCode)));
        in.setRayCast(4, 4, rayCastTexel(glm::ivec3(0, 127, 0), glm::ivec3(200), kCentreCode));
        ASSERT_EQ(in.runFilter(0), cudaSuccess);
        expectColourNear(in.rayCast(2, 4, 4), c.expected, c.name);
    }
}

TEST(IndirectLightFilterKernel, AWindowOfZeroWeightIsBlack) {
    // A zero normal at the centre weighs nothing against anything, itself included.
    KernelInputs in(18, 18);
    in.fillRayCast(rayCastTexel(glm::ivec3(0, 0, 127), glm::ivec3(90, 150, 210), 100));
    in.setRayCast(4, 4, rayCastTexel(glm::ivec3(0, 0, 0), glm::ivec3(90, 150, 210), 100));
    ASSERT_EQ(in.runFilter(0), cudaSuccess);
    EXPECT_EQ(colourBytesOf(in.rayCast(2, 4, 4)), 0u);
    EXPECT_EQ(normalBytesOf(in.rayCast(2, 4, 4)), 0u);
    expectColourNear(in.rayCast(2, 3, 4), glm::ivec3(90, 150, 210), "a neighbour");
}

namespace {

// Ray-cast texels of surfaces in patches: runs of similar normals and depths
// with jumps between them, a few zero normals; random colours, except on every
// other patch, which has one colour throughout (as a wall lit alike has). The
// weighted mean of one colour is that colour only in exact arithmetic: in
// floats it falls a little under the whole byte as often as not, and the
// truncation then takes the byte below, so these windows show any change in
// how the sums are rounded.
void patchySurfaces(KernelInputs& in, unsigned seed) {
    std::mt19937 random(seed);
    auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    const glm::ivec3 patchColours[] = {glm::ivec3(200, 171, 93), glm::ivec3(37, 250, 129)};
    for (int hy = 0; hy < in.height / 2; ++hy)
        for (int hx = 0; hx < in.width / 2; ++hx) {
            const int patch = (hx / 5 + hy / 3) % 4;
            glm::ivec3 normal =
                whole(0, 30) == 0 ? glm::ivec3(0)
                                  : glm::ivec3(patch * 40 - 60 + whole(-8, 8), 90 + whole(-8, 8), whole(-50, 50));
            uint16_t code = uint16_t(3000 + patch * 500 + whole(0, 700));
            const glm::ivec3 colour =
                patch % 2 ? glm::ivec3(whole(0, 255), whole(0, 255), whole(0, 255)) : patchColours[patch / 2];
            in.setRayCast(hx, hy, rayCastTexel(normal, colour, code));
        }
}

std::vector<RayCastTexel> bothBuffers(const KernelInputs& in) {
    std::vector<RayCastTexel> texels;
    for (int buffer = 1; buffer <= 2; ++buffer)
        for (int hy = 0; hy < in.height / 2; ++hy)
            for (int hx = 0; hx < in.width / 2; ++hx) texels.push_back(in.rayCast(buffer, hx, hy));
    return texels;
}

std::vector<RayCastTexel> filterWith(KernelInstructionSet set, int width, int height, unsigned seed) {
    PinnedInstructionSet pinned(set);
    KernelInputs in(width, height);
    patchySurfaces(in, seed);
    EXPECT_EQ(in.runFilter(0), cudaSuccess);
    EXPECT_EQ(in.runFilter(1), cudaSuccess);
    return bothBuffers(in);
}

}  // namespace

TEST(IndirectLightFilterKernel, ABlockAtOnceFiltersToTheBytesOfATexelAtATime) {
    if (!kernelInstructionSetSupported(KernelInstructionSet::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
    // Half-resolution sizes of whole blocks, of partial blocks in both
    // directions, and smaller than one block.
    const int sizes[][2] = {{32, 128}, {102, 90}, {10, 6}};
    for (const auto& size : sizes) {
        const unsigned seed = unsigned(size[0] * 1000 + size[1]);
        const std::vector<RayCastTexel> scalar =
            filterWith(KernelInstructionSet::Portable, size[0], size[1], seed);
        const std::vector<RayCastTexel> vector = filterWith(KernelInstructionSet::Avx2, size[0], size[1], seed);
        ASSERT_EQ(scalar.size(), vector.size());
        // The lanes do the scalar operations in the scalar order: the same bytes,
        // whichever processor filters the frame.
        size_t differing = 0;
        const size_t perBuffer = scalar.size() / 2;
        for (size_t i = 0; i < scalar.size(); ++i) {
            if (vector[i].x == scalar[i].x && vector[i].y == scalar[i].y) continue;
            if (differing++ < 5) {
                const size_t texel = i % perBuffer;
                ADD_FAILURE() << size[0] << " x " << size[1] << ", buffer " << 1 + i / perBuffer << ", texel "
                              << texel % size_t(size[0] / 2) << ", " << texel / size_t(size[0] / 2)
                              << ": colour bytes " << std::hex << colourBytesOf(vector[i])
                              << " where the scalar form makes " << colourBytesOf(scalar[i]);
            }
        }
        EXPECT_EQ(differing, 0u) << "texels of " << size[0] << " x " << size[1] << " that differ at all";
    }
}
