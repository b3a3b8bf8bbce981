/*
 * Builds the direction vectors and scramble constants of the two built-in dimensions and keeps one
 * process-wide table of distinct vector sets, which states refer to by number. curand_init reaches
 * that table through sobolDirectionSetOf, which searches by content and appends only when nothing
 * matches. The registry and the tables are function-local statics built on first use, the
 * registry's constructor pulling in the tables.
 */
#include "device/ScrambledSobol32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace device {

namespace detail {
curandDirectionVectors32_t sobolDirectionSets[kMaxSobolDirectionSets] = {};
}  // namespace detail

namespace {

struct SobolTables {
    curandDirectionVectors32_t vectors[kSobolDimensions];
    unsigned scramble[kSobolDimensions];

    SobolTables() {
        unsigned m = 1;  // m_k of dimension 1, starting at m1 = 1
        for (int k = 0; k < 32; ++k) {
            vectors[0][k] = 1u << (31 - k);
            vectors[1][k] = m << (31 - k);
            // m runs 1, 3, 5, 15, so the vectors begin 0x80000000, 0xC0000000, 0xA0000000,
            // 0xF0000000. At step k m is below 2^(k+1), so the shift above loses no bits.
            m = (m << 1) ^ m;
        }
        // Fractional bits of sqrt(2) and sqrt(3): arbitrary, fixed, well mixed.
        scramble[0] = 0x6A09E667u;
        scramble[1] = 0xBB67AE85u;
    }
};

SobolTables& tables() {
    static SobolTables instance;
    return instance;
}

// The registered direction-vector sets: readers scan the first `count`
// without a lock; a new set is written first and counted after.
struct SobolDirectionRegistry {
    std::mutex mutex;
    std::atomic<unsigned> count{0};

    SobolDirectionRegistry() {
        // No lock is needed, as other threads wait until the static is constructed.
        for (int d = 0; d < kSobolDimensions; ++d) add(tables().vectors[d]);
    }

    // The number of an equal registered set among the first `known`, or `known`.
    static unsigned find(const unsigned* vectors, unsigned known) {
        for (unsigned s = 0; s < known; ++s)
            if (std::memcmp(detail::sobolDirectionSets[s], vectors, sizeof(curandDirectionVectors32_t)) == 0)
                return s;
        return known;
    }

    // Once the registry is built, the caller must hold the mutex and have found no equal set.
    unsigned add(const unsigned* vectors) {
        const unsigned s = count.load(std::memory_order_relaxed);
        if (s == kMaxSobolDirectionSets) {
            std::fprintf(stderr, "ScrambledSobol32: more than %u distinct direction-vector sets\n",
                         kMaxSobolDirectionSets);
            std::abort();
        }
        std::memcpy(detail::sobolDirectionSets[s], vectors, sizeof(curandDirectionVectors32_t));
        // Pairs with the acquire load in sobolDirectionSetOf: a reader that sees the new count
        // also sees the copied vectors.
        count.store(s + 1, std::memory_order_release);
        return s;
    }
};

SobolDirectionRegistry& registry() {
    static SobolDirectionRegistry instance;
    return instance;
}

}  // namespace

unsigned sobolDirectionSetOf(const unsigned* vectors) {
    SobolDirectionRegistry& r = registry();
    const unsigned known = r.count.load(std::memory_order_acquire);
    unsigned s = SobolDirectionRegistry::find(vectors, known);
    if (s < known) return s;
    std::lock_guard<std::mutex> lock(r.mutex);
    // Another thread may have added the same set since the unlocked search, so search again before
    // using up a slot. The mutex already orders this load after earlier additions.
    const unsigned now = r.count.load(std::memory_order_relaxed);
    s = SobolDirectionRegistry::find(vectors, now);
    return s < now ? s : r.add(vectors);
}

curandStatus curandGetDirectionVectors32(curandDirectionVectors32_t** vectors, curandDirectionVectorSet set) {
    if (!vectors || set != CURAND_DIRECTION_VECTORS_32_JOEKUO6) return CURAND_STATUS_OUT_OF_RANGE;
    *vectors = tables().vectors;
    return CURAND_STATUS_SUCCESS;
}

curandStatus curandGetScrambleConstants32(unsigned** constants) {
    if (!constants) return CURAND_STATUS_OUT_OF_RANGE;
    *constants = tables().scramble;
    return CURAND_STATUS_SUCCESS;
}

}  // namespace device
