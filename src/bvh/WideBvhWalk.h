#pragma once
// The walks of a WideBvh, one per instruction set, and the choice among them,
// made once from what the processor reports. The portable walk uses SSE2,
// which every x86-64 processor has; the AVX2 walk tests eight child boxes in
// one instruction. A processor without AVX2 never runs an AVX2 instruction.
// Both walks do the same arithmetic in the same order, so they find the same
// hits.
#include <cstdint>

#include "bvh/BvhTraversal.h"

class WideBvh;

namespace WideBvhWalk {

enum class InstructionSet { Portable, Avx2 };

using Function = void (*)(const WideBvh& bvh, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit);
// The walks of `count` rays, hits[i] for rays[i], each finding what Function
// finds for it.
using BatchFunction = void (*)(const WideBvh& bvh, const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits,
                               int count);

// What walks did, for benchmarks: rays walked, wide nodes tested, triangle
// packs tested.
struct Counters {
    int64_t rays = 0;
    int64_t nodeVisits = 0;
    int64_t packTests = 0;
    int maxStackEntries = 0;  // the most deferred children the stack held at once
};
using CountingFunction = void (*)(const WideBvh& bvh, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit,
                                  Counters& counters);

// Whether this processor can run the walk built for `set`.
bool supported(InstructionSet set);
// The fastest set this processor supports.
InstructionSet best();
Function function(InstructionSet set);
BatchFunction batchFunction(InstructionSet set);
CountingFunction countingFunction(InstructionSet set);
const char* name(InstructionSet set);

}  // namespace WideBvhWalk
