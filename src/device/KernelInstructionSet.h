#pragma once
// The instruction set the vectorised kernels run with, chosen once from what the
// processor reports: AVX2 with fused multiply-add where it exists, else the
// portable scalar code, which every x86-64 processor runs. Kernels compile their
// AVX2 paths for AVX2 alone (in their own namespaces, inside the regions that
// device/Avx2Code.h marks for GCC and clang), so a processor without it never
// executes an AVX2 instruction. This is the program's one choice of instruction
// set: the kernels and the BVH walks (bvh/WideBvhWalk.h) all follow it. Tests
// and benchmarks may pin the portable path to compare the two.
namespace device {

enum class KernelInstructionSet { Portable, Avx2 };

// Whether this processor can run kernels built for `set`.
bool kernelInstructionSetSupported(KernelInstructionSet set);
// The fastest set this processor supports.
KernelInstructionSet bestKernelInstructionSet();
// The set launches use: the best supported one unless pinned.
KernelInstructionSet activeKernelInstructionSet();
// Pins the set launches use; an unsupported set pins the portable one. Call it
// between launches only.
void useKernelInstructionSet(KernelInstructionSet set);
const char* kernelInstructionSetName(KernelInstructionSet set);

}  // namespace device
