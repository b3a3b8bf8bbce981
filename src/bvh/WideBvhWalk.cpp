#include "bvh/WideBvhWalk.h"

#include <immintrin.h>

#include "bvh/WideBvh.h"
#include "device/Avx2Code.h"

// The portable walk: SSE2 only.
namespace portable {
#define WIDE_WALK_AVX2 0
#include "bvh/WideBvhWalk.inl"
#undef WIDE_WALK_AVX2
}  // namespace portable

// The AVX2 walk, compiled for AVX2 here only and run only where the processor
// reports it. No fused multiply-add: the distances must round as the binary
// walk's do.
PYRELLE_AVX2_CODE_BEGIN
namespace avx2 {
#define WIDE_WALK_AVX2 1
#include "bvh/WideBvhWalk.inl"
#undef WIDE_WALK_AVX2
}  // namespace avx2
PYRELLE_AVX2_CODE_END

namespace WideBvhWalk {

Function function(InstructionSet set) {
    return set == InstructionSet::Avx2 && supported(set) ? avx2::walkFast : portable::walkFast;
}

BatchFunction batchFunction(InstructionSet set) {
    return set == InstructionSet::Avx2 && supported(set) ? avx2::walkMany : portable::walkMany;
}

CountingFunction countingFunction(InstructionSet set) {
    return set == InstructionSet::Avx2 && supported(set) ? avx2::walkCounting : portable::walkCounting;
}

}  // namespace WideBvhWalk
