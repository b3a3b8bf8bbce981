/*
 * Keeps one process-wide instruction set, probed from the processor on first use and replaced only
 * through useKernelInstructionSet.
 */
#include "device/KernelInstructionSet.h"

namespace device {

namespace {

// Returns a reference so that the getter and the setter share the same static.
KernelInstructionSet& activeSet() {
    static KernelInstructionSet set = bestKernelInstructionSet();
    return set;
}

}  // namespace

bool kernelInstructionSetSupported(KernelInstructionSet set) {
    switch (set) {
    case KernelInstructionSet::Portable: return true;
    case KernelInstructionSet::Avx2:
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // Both features are required: a processor with AVX2 but no FMA gets the portable set.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
        return false;
#endif
    }
    // Reached only by a value outside the enumeration, which useKernelInstructionSet then turns
    // into Portable.
    return false;
}

KernelInstructionSet bestKernelInstructionSet() {
    return kernelInstructionSetSupported(KernelInstructionSet::Avx2) ? KernelInstructionSet::Avx2
                                                                     : KernelInstructionSet::Portable;
}

KernelInstructionSet activeKernelInstructionSet() { return activeSet(); }

void useKernelInstructionSet(KernelInstructionSet set) {
    activeSet() = kernelInstructionSetSupported(set) ? set : KernelInstructionSet::Portable;
}

const char* kernelInstructionSetName(KernelInstructionSet set) {
    return set == KernelInstructionSet::Avx2 ? "avx2" : "portable";
}

}  // namespace device
