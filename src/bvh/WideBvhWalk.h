#pragma once
// The walks of a WideBvh, one per instruction set. The choice among them is the
// kernels' (device/KernelInstructionSet.h), made once from what the processor
// reports. The portable walk uses SSE2, which every x86-64 processor has; the
// AVX2 walk tests eight child boxes in one instruction. A processor without
// AVX2 never runs an AVX2 instruction. Both walks do the same arithmetic in the
// same order, so they find the same hits.
#include <cstdint>

#include "bvh/BvhTraversal.h"
#include "device/KernelInstructionSet.h"

class WideBvh;

namespace WideBvhWalk {

using InstructionSet = device::KernelInstructionSet;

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

// The walk built for `set`; the portable one where this processor cannot run it.
Function function(InstructionSet set);
BatchFunction batchFunction(InstructionSet set);
CountingFunction countingFunction(InstructionSet set);

// The kernels' choice under the walk's names.
inline bool supported(InstructionSet set) { return device::kernelInstructionSetSupported(set); }
inline InstructionSet best() { return device::bestKernelInstructionSet(); }
inline const char* name(InstructionSet set) { return device::kernelInstructionSetName(set); }

}  // namespace WideBvhWalk
