// The scrambled Sobol generator: direction vectors, points, uniform floats,
// skip-ahead.
#include <gtest/gtest.h>

#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

curandDirectionVectors32_t* directionVectors() {
    curandDirectionVectors32_t* vectors = nullptr;
    EXPECT_EQ(curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6),
              CURAND_STATUS_SUCCESS);
    return vectors;
}

curandStateScrambledSobol32 started(int dimension, unsigned scramble, unsigned offset) {
    curandStateScrambledSobol32 state;
    curand_init(directionVectors()[dimension], scramble, offset, &state);
    return state;
}

}  // namespace

TEST(ScrambledSobol32, DirectionVectorsOfTheFirstTwoDimensions) {
    curandDirectionVectors32_t* v = directionVectors();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(v[0][k], 1u << (31 - k)) << "van der Corput, bit " << k;
    // x + 1, m1 = 1: m = 1, 3, 5, 15, 17 ..., rows of Pascal's triangle mod 2;
    // rows 7, 15 and 31 are all ones.
    const struct {
        int k;
        unsigned expected;
    } cases[] = {{0, 0x80000000u}, {1, 0xC0000000u}, {2, 0xA0000000u},  {3, 0xF0000000u},
                 {4, 0x88000000u}, {7, 0xFF000000u}, {15, 0xFFFF0000u}, {31, 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(v[1][c.k], c.expected) << "dimension 1, vector " << c.k;
    EXPECT_EQ(curandGetDirectionVectors32(&v, static_cast<curandDirectionVectorSet>(7)),
              CURAND_STATUS_OUT_OF_RANGE);

    unsigned* scramble = nullptr;
    ASSERT_EQ(curandGetScrambleConstants32(&scramble), CURAND_STATUS_SUCCESS);
    EXPECT_NE(scramble[0], scramble[1]);
}

TEST(ScrambledSobol32, FirstPointsInGrayCodeOrder) {
    // Point n is the XOR of the vectors of the bits of gray(n) = n ^ (n >> 1).
    const unsigned dimension0[] = {0, 0x80000000u, 0xC0000000u, 0x40000000u, 0x60000000u};
    const unsigned dimension1[] = {0, 0x80000000u, 0x40000000u, 0xC0000000u, 0x60000000u};
    const unsigned scramble = 0x12345678u;
    curandStateScrambledSobol32 s0 = started(0, scramble, 0), s1 = started(1, scramble, 0);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(curand(&s0), dimension0[n] ^ scramble) << "point " << n;
        EXPECT_EQ(curand(&s1), dimension1[n] ^ scramble) << "point " << n;
    }
}

TEST(ScrambledSobol32, UniformIsInZeroExclusiveOneInclusive) {
    curandStateScrambledSobol32 s = started(0, 0, 0);
    EXPECT_EQ(curand_uniform(&s), 0x1p-33f);  // point 0
    EXPECT_EQ(curand_uniform(&s), 0.5f);      // point 1, 2^-33 below half an ulp of 0.5
    curandStateScrambledSobol32 top = started(0, 0xFFFFFFFFu, 0);
    EXPECT_EQ(curand_uniform(&top), 1.0f);
}

TEST(ScrambledSobol32, EachDimensionIsStratifiedOverPowersOfTwo) {
    for (int dimension = 0; dimension < 2; ++dimension) {
        curandStateScrambledSobol32 s = started(dimension, 0, 0);
        std::vector<int> bins(16, 0);
        for (int n = 0; n < 16; ++n) ++bins[curand(&s) >> 28];
        for (int b = 0; b < 16; ++b) EXPECT_EQ(bins[b], 1) << "dimension " << dimension << " bin " << b;
    }
}

TEST(ScrambledSobol32, SkipAheadAndInitialOffsetEqualStepping) {
    const struct {
        unsigned start, n;
    } cases[] = {{0, 1}, {0, 7}, {5, 3}, {1, 1000}, {4095, 1}, {123456, 4097}};
    for (int dimension = 0; dimension < 2; ++dimension) {
        for (const auto& c : cases) {
            curandStateScrambledSobol32 stepped = started(dimension, 0xBEEFu, c.start);
            for (unsigned i = 0; i < c.n; ++i) curand(&stepped);
            curandStateScrambledSobol32 skipped = started(dimension, 0xBEEFu, c.start);
            skipahead(c.n, &skipped);
            curandStateScrambledSobol32 fresh = started(dimension, 0xBEEFu, c.start + c.n);
            EXPECT_EQ(skipped.x, stepped.x) << c.start << " + " << c.n;
            EXPECT_EQ(skipped.i, stepped.i);
            EXPECT_EQ(fresh.x, stepped.x) << "offset " << c.start + c.n;
            EXPECT_EQ(fresh.c, 0xBEEFu);
        }
    }
}

TEST(ScrambledSobol32, TheSequenceStartsOverAfterTwoToThe32Points) {
    for (int dimension = 0; dimension < 2; ++dimension) {
        curandStateScrambledSobol32 s = started(dimension, 0x5555u, 0xFFFFFFFEu);
        curand(&s);
        curand(&s);  // point 2^32 - 1, then point 0 again
        EXPECT_EQ(curand(&s), 0x5555u) << "dimension " << dimension;
        EXPECT_EQ(s.x, started(dimension, 0x5555u, 1).x);
    }
}
