#pragma once
// The scrambled 32-bit Sobol quasi-random generator of the device's random
// number library: one state per sequence (dimension), stepping in Gray-code
// order so that each draw XORs a single direction vector into the value.
//
// Direction vectors are computed here for the first two dimensions: dimension
// 0 is the van der Corput sequence (v[k] = 2^(31-k)); dimension 1 comes from
// the primitive polynomial x + 1 with m1 = 1, i.e. m_k = 2 m_(k-1) xor m_(k-1),
// v[k] = m_(k+1) << (31 - k). The scramble constants are fixed values of ours.
//
// A state keeps its index, value and scramble constant and only the number of
// its direction-vector set: the sets live once in this runtime, since every
// state of a dimension has the same 32 vectors. Two states per pixel at
// 1280 x 768 take 31 MB this way instead of 275 MB.
#include <cstddef>
#include <cstdint>

namespace device {

enum curandStatus {
    CURAND_STATUS_SUCCESS = 0,
    CURAND_STATUS_OUT_OF_RANGE = 1,
};
using curandStatus_t = curandStatus;

enum curandDirectionVectorSet {
    CURAND_DIRECTION_VECTORS_32_JOEKUO6 = 101,
};

using curandDirectionVectors32_t = unsigned[32];

constexpr int kSobolDimensions = 2;  // dimensions in the tables below

struct curandStateScrambledSobol32 {
    unsigned i;           // index of the next point
    unsigned x;           // the next point, scrambled
    unsigned c;           // scramble constant
    unsigned directions;  // number of the direction-vector set (see sobolDirectionVectors)
};
static_assert(sizeof(curandStateScrambledSobol32) == 16, "the state record is 16 bytes");
static_assert(offsetof(curandStateScrambledSobol32, directions) == 12, "the set number follows the constant");

// The direction-vector table: kSobolDimensions sets of 32 (2 x 128 bytes).
curandStatus curandGetDirectionVectors32(curandDirectionVectors32_t** vectors, curandDirectionVectorSet set);
// The scramble constants: kSobolDimensions values.
curandStatus curandGetScrambleConstants32(unsigned** constants);

// The direction-vector sets that states refer to. Set s of the table's
// dimensions is number s; other vectors handed to curand_init are added once
// by content. Registered sets never move or change, so kernels read them
// without a lock.
constexpr unsigned kMaxSobolDirectionSets = 64;
namespace detail {
extern curandDirectionVectors32_t sobolDirectionSets[kMaxSobolDirectionSets];
}  // namespace detail
// The number of the set equal to `vectors` (32 values), registering it when
// it is new. Ends the process with a message when the table is full, as no
// state could draw its numbers then.
unsigned sobolDirectionSetOf(const unsigned* vectors);
// The set a state names. The number is taken modulo the table's size: a state
// whose initialisation never ran (its launches are skipped after a failed
// upload) holds whatever its memory held, and its draws must still read
// inside the table (a set never registered is all zeros).
static_assert((kMaxSobolDirectionSets & (kMaxSobolDirectionSets - 1)) == 0, "the set count is a power of two");
inline const unsigned* sobolDirectionVectors(const curandStateScrambledSobol32& state) {
    return detail::sobolDirectionSets[state.directions & (kMaxSobolDirectionSets - 1)];
}

// Moves the state n points ahead: the value changes by the direction vectors
// of the bits in which the Gray codes of the old and the new index differ.
inline void skipahead(unsigned n, curandStateScrambledSobol32* state) {
    const unsigned* vectors = sobolDirectionVectors(*state);
    unsigned from = state->i ^ (state->i >> 1);
    state->i += n;
    unsigned to = state->i ^ (state->i >> 1);
    for (unsigned bits = from ^ to; bits; bits &= bits - 1) state->x ^= vectors[__builtin_ctz(bits)];
}

// Starts a sequence at point `offset`.
inline void curand_init(const unsigned* directionVectors, unsigned scrambleConstant, unsigned offset,
                        curandStateScrambledSobol32* state) {
    state->i = 0;
    state->x = scrambleConstant;
    state->c = scrambleConstant;
    state->directions = sobolDirectionSetOf(directionVectors);
    skipahead(offset, state);
}

// The current point, then a step: point i + 1 differs from point i in the
// Gray-code bit given by the trailing ones of i. After point 2^32 - 1 the
// sequence starts over (bit 31), instead of reading past the vectors.
inline unsigned curand(curandStateScrambledSobol32* state) {
    unsigned value = state->x;
    state->x ^= sobolDirectionVectors(*state)[__builtin_ctz(~state->i | 0x80000000u)];
    state->i += 1;
    return value;
}

// A float in (0, 1]: x * 2^-32 + 2^-33.
inline float curand_uniform(curandStateScrambledSobol32* state) {
    return static_cast<float>(curand(state)) * 2.3283064365386963e-10f + 1.1641532182693481e-10f;
}

}  // namespace device
