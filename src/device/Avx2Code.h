#pragma once
// Marks the code of a source file that is compiled for AVX2, with GCC and with
// clang alike. Every function declared between PYRELLE_AVX2_CODE_BEGIN and
// PYRELLE_AVX2_CODE_END (in the file or in what it includes there) may use AVX2;
// everything before and after it, and every header included before it, stays
// at the build's baseline (SSE2 on x86-64). Code in the region runs only where
// the processor reports AVX2 (see device/KernelInstructionSet.h,
// bvh/WideBvhWalk.h), so a processor without it never executes one of its
// instructions.
//
// The region does not enable fused multiply-add: no product and sum can be
// contracted into one rounding there, so vector lanes round as the scalar
// forms do. (The whole file is never built with -mavx2: inline functions of
// headers compiled that way could be kept by the linker for callers outside
// the region.)
//
// GCC applies `#pragma GCC target` to the functions defined after it; clang
// ignores that pragma and needs `#pragma clang attribute` instead.

#if defined(__clang__)
#define PYRELLE_AVX2_CODE_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define PYRELLE_AVX2_CODE_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define PYRELLE_AVX2_CODE_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define PYRELLE_AVX2_CODE_END _Pragma("GCC pop_options")
#else
#error "the AVX2 code regions need GCC or clang"
#endif
