// The scrambled Sobol generator: direction vectors, points, uniform floats,
// skip-ahead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

curandDirectionVectors32_t* directionVectors() {
    curandDirectionVectors32_t* vectors = nullptr;
    EXPECT_EQ(curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6), CURAND_STATUS_SUCCESS);
    return vectors;
}

// Gives a state whose next draw is point number offset of the dimension, XORed with the scramble.
curandStateScrambledSobol32 started(int dimension, unsigned scramble, unsigned offset) {
    curandStateScrambledSobol32 state;
    curand_init(directionVectors()[dimension], scramble, offset, &state);
    return state;
}

}  // namespace

TEST(ScrambledSobol32, DirectionVectorsOfTheFirstTwoDimensions) {
    curandDirectionVectors32_t* v = directionVectors();
    // Vector k of dimension 0 is the single bit 31 - k, so vector 0 halves the interval, vector 1
    // quarters it, and so on.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(v[0][k], 1u << (31 - k)) << "van der Corput, bit " << k;
    // x + 1, m1 = 1: m = 1, 3, 5, 15, 17 ..., rows of Pascal's triangle mod 2;
    // rows 7, 15 and 31 are all ones.
    const struct {
        int k;
        unsigned expected;
    } cases[] = {{0, 0x80000000u}, {1, 0xC0000000u}, {2, 0xA0000000u},  {3, 0xF0000000u},
                 {4, 0x88000000u}, {7, 0xFF000000u}, {15, 0xFFFF0000u}, {31, 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(v[1][c.k], c.expected) << "dimension 1, vector " << c.k;
    // A set that does not exist must be answered with a status; v is not used again after this
    // call.
    EXPECT_EQ(curandGetDirectionVectors32(&v, static_cast<curandDirectionVectorSet>(7)),
              CURAND_STATUS_OUT_OF_RANGE);

    unsigned* scramble = nullptr;
    ASSERT_EQ(curandGetScrambleConstants32(&scramble), CURAND_STATUS_SUCCESS);
    EXPECT_NE(scramble[0], scramble[1]);
}

TEST(ScrambledSobol32, FirstPointsInGrayCodeOrder) {
    // Point n is the XOR of the vectors of the bits of gray(n) = n ^ (n >> 1).
    const unsigned dimension0[] = {0, 0x80000000u, 0xC0000000u, 0x40000000u, 0x60000000u};
    // For n = 4, gray(4) = 6 selects vectors 1 and 2: 0xC0000000 ^ 0xA0000000 = 0x60000000.
    const unsigned dimension1[] = {0, 0x80000000u, 0x40000000u, 0xC0000000u, 0x60000000u};
    const unsigned scramble = 0x12345678u;
    curandStateScrambledSobol32 s0 = started(0, scramble, 0), s1 = started(1, scramble, 0);
    for (int n = 0; n < 5; ++n) {
        // A draw returns the current point before it moves on, so the first is point 0, the bare
        // scramble.
        EXPECT_EQ(curand(&s0), dimension0[n] ^ scramble) << "point " << n;
        EXPECT_EQ(curand(&s1), dimension1[n] ^ scramble) << "point " << n;
    }
}

TEST(ScrambledSobol32, UniformIsInZeroExclusiveOneInclusive) {
    curandStateScrambledSobol32 s = started(0, 0, 0);
    // A draw v becomes v * 2^-32 + 2^-33. The added half step keeps point 0 above zero, so a
    // logarithm of the result stays finite.
    EXPECT_EQ(curand_uniform(&s), 0x1p-33f);  // point 0
    EXPECT_EQ(curand_uniform(&s), 0.5f);      // point 1, 2^-33 below half an ulp of 0.5
    curandStateScrambledSobol32 top = started(0, 0xFFFFFFFFu, 0);
    // The largest integer rounds up to 2^32 as a float, so the result is exactly 1. Code that
    // scales it to an index must allow for that.
    EXPECT_EQ(curand_uniform(&top), 1.0f);
}

TEST(ScrambledSobol32, EachDimensionIsStratifiedOverPowersOfTwo) {
    for (int dimension = 0; dimension < 2; ++dimension) {
        curandStateScrambledSobol32 s = started(dimension, 0, 0);
        std::vector<int> bins(16, 0);
        // The top four bits pick one of 16 equal intervals, and the first 16 points must fall one
        // into each.
        for (int n = 0; n < 16; ++n) ++bins[curand(&s) >> 28];
        for (int b = 0; b < 16; ++b) EXPECT_EQ(bins[b], 1) << "dimension " << dimension << " bin " << b;
    }
}

TEST(ScrambledSobol32, SkipAheadAndInitialOffsetEqualStepping) {
    const struct { unsigned start, n; } cases[] = {{0, 1}, {0, 7}, {5, 3}, {1, 1000}, {4095, 1}, {123456, 4097}};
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
        // The offset is 2^32 - 2, so the first two draws use up the last two points and the third
        // is point 0 again.
        curandStateScrambledSobol32 s = started(dimension, 0x5555u, 0xFFFFFFFEu);
        curand(&s);
        curand(&s);  // point 2^32 - 1, then point 0 again
        EXPECT_EQ(curand(&s), 0x5555u) << "dimension " << dimension;
        // Three draws leave the state at index 1 after the wrap, and its value must match a fresh
        // start there.
        EXPECT_EQ(s.x, started(dimension, 0x5555u, 1).x);
    }
}

namespace {

// The record the generator used to keep per state: its own copy of the 32
// direction vectors. The compact state must draw exactly what this draws.
struct FullSobolState {
    // i is the index of the next point, x its scrambled value, and c the scramble, which does not
    // change after construction.
    unsigned i, x, c;
    unsigned vectors[32];

    FullSobolState(const unsigned* directionVectors, unsigned scramble, unsigned offset)
        : i(0), x(scramble), c(scramble) {
        for (int k = 0; k < 32; ++k) vectors[k] = directionVectors[k];
        skip(offset);
    }
    void skip(unsigned n) {
        unsigned from = i ^ (i >> 1);
        i += n;
        unsigned to = i ^ (i >> 1);
        for (int k = 0; k < 32; ++k)
            if (((from ^ to) >> k) & 1u) x ^= vectors[k];
    }
    unsigned next() {
        unsigned value = x;
        int k = 0;
        while (k < 31 && ((i >> k) & 1u)) ++k;  // lowest zero bit of i
        x ^= vectors[k];
        ++i;
        return value;
    }
};

}  // namespace

TEST(ScrambledSobol32, CompactStatesDrawWhatFullStatesDraw) {
    unsigned* scramble = nullptr;
    ASSERT_EQ(curandGetScrambleConstants32(&scramble), CURAND_STATUS_SUCCESS);
    // Offsets as the host draws them (below W H), near powers of two, and near
    // the end of the sequence, where it wraps.
    const unsigned offsets[] = {0u,          1u,          2u,          3u,         255u,    256u,
                                4097u,       65535u,      123457u,     491520u,    983039u, 0x7FFFFFFFu,
                                0x80000000u, 0xFFFFFF00u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int dimension = 0; dimension < 2; ++dimension) {
        for (unsigned offset : offsets) {
            SCOPED_TRACE("dimension " + std::to_string(dimension) + ", offset " + std::to_string(offset));
            FullSobolState full(directionVectors()[dimension], scramble[dimension], offset);
            curandStateScrambledSobol32 compact;
            curand_init(directionVectors()[dimension], scramble[dimension], offset, &compact);
            EXPECT_EQ(compact.i, full.i);
            EXPECT_EQ(compact.c, full.c);
            for (int n = 0; n < 300; ++n) {
                ASSERT_EQ(curand(&compact), full.next()) << "draw " << n;
                if (n % 37 == 0) {  // and skip-ahead between draws keeps them together
                    skipahead(unsigned(n) * 11u, &compact);
                    full.skip(unsigned(n) * 11u);
                }
            }
            FullSobolState fullAgain(directionVectors()[dimension], scramble[dimension], offset);
            curandStateScrambledSobol32 uniform;
            curand_init(directionVectors()[dimension], scramble[dimension], offset, &uniform);
            for (int n = 0; n < 8; ++n)
                EXPECT_EQ(curand_uniform(&uniform),
                          float(fullAgain.next()) * 2.3283064365386963e-10f + 1.1641532182693481e-10f);
        }
    }
}

TEST(ScrambledSobol32, StatesShareOneCopyOfEachDirectionSet) {
    // A copy of the table (as the host uploads it) names the same sets.
    unsigned copy[2][32];
    // The copy has the same bits at another address, so states can share a set only if sets are
    // compared by content.
    std::memcpy(copy, directionVectors(), sizeof(copy));
    curandStateScrambledSobol32 a, b, c;
    curand_init(directionVectors()[1], 0u, 5u, &a);
    curand_init(copy[1], 0u, 9u, &b);
    curand_init(copy[0], 0u, 9u, &c);
    // Equal contents must give the same directions value whatever the start offset, and the other
    // dimension a different one.
    EXPECT_EQ(a.directions, b.directions);
    EXPECT_NE(b.directions, c.directions);
    // 128 bytes are the 32 vectors of four bytes each, so the shared set must hold the full
    // dimension.
    EXPECT_EQ(std::memcmp(sobolDirectionVectors(b), directionVectors()[1], 128), 0);

    // Vectors of another sequence are kept once too and draw by their own bits.
    unsigned other[32];
    // Unsigned multiplication wraps, which is defined, and the odd factor makes all 32 values
    // different.
    for (int k = 0; k < 32; ++k) other[k] = 0x9E3779B9u * unsigned(k + 1);
    curandStateScrambledSobol32 d, e;
    curand_init(other, 0u, 0u, &d);
    curand_init(other, 0u, 3u, &e);
    EXPECT_EQ(d.directions, e.directions);
    EXPECT_NE(d.directions, a.directions);
    const unsigned expected[] = {0u, other[0], other[0] ^ other[1], other[1]};  // gray(n) = 0, 1, 3, 2
    // The scramble is 0, so the draws are the bare points and show that d uses its own vectors and
    // not those of a built-in dimension.
    for (unsigned value : expected) EXPECT_EQ(curand(&d), value);
    EXPECT_EQ(e.x, other[1]);  // point 3
}

// A state whose initialisation never ran (the launches are skipped after a
// failed upload) holds whatever its memory held: whatever its set number, a
// draw and a skip-ahead read only direction vectors inside the table, and a
// state that does name a set draws from it.
TEST(ScrambledSobol32, AStateThatWasNeverInitialisedReadsInsideTheTable) {
    const unsigned* tableBegin = detail::sobolDirectionSets[0];
    const unsigned* tableEnd = tableBegin + sizeof(detail::sobolDirectionSets) / sizeof(unsigned);
    const unsigned setNumbers[] = {0u,
                                   1u,
                                   kMaxSobolDirectionSets - 1,
                                   kMaxSobolDirectionSets,
                                   65u,
                                   1000u,
                                   0x00100000u,
                                   0x7FFFFFFFu,
                                   0x80000000u,
                                   0xDEADBEEFu,
                                   0xFFFFFFFEu,
                                   0xFFFFFFFFu};
    for (unsigned directions : setNumbers) {
        SCOPED_TRACE("set number " + std::to_string(directions));
        curandStateScrambledSobol32 state;
        state.i = 0xFFFFFFFFu;
        state.x = 0xA5A5A5A5u;
        state.c = 0x5A5A5A5Au;
        state.directions = directions;
        const unsigned* vectors = sobolDirectionVectors(state);
        ASSERT_GE(vectors, tableBegin);
        ASSERT_LE(vectors + 32, tableEnd);
        for (int n = 0; n < 40; ++n) curand(&state);
        skipahead(0x9E3779B9u, &state);
        curand_uniform(&state);
    }
    // A state that names a registered set still draws from it.
    for (int dimension = 0; dimension < 2; ++dimension) {
        curandStateScrambledSobol32 named;
        named.directions = sobolDirectionSetOf(directionVectors()[dimension]);
        EXPECT_EQ(std::memcmp(sobolDirectionVectors(named), directionVectors()[dimension], 128), 0) << dimension;
    }
}
