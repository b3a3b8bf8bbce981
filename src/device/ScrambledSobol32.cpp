#include "device/ScrambledSobol32.h"

namespace device {

namespace {

struct SobolTables {
    curandDirectionVectors32_t vectors[kSobolDimensions];
    unsigned scramble[kSobolDimensions];

    SobolTables() {
        unsigned m = 1;  // m_k of dimension 1, starting at m1 = 1
        for (int k = 0; k < 32; ++k) {
            vectors[0][k] = 1u << (31 - k);
            vectors[1][k] = m << (31 - k);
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

}  // namespace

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
