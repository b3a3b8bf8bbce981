#pragma once
// Kernel launches. A kernel is one or more phases, callables run for every
// thread of a block in turn: phase k runs for all threads of a block before
// phase k + 1 begins, which is the block barrier. Each phase is called as
// phase(const ThreadContext&) or, when the launch names a shared-memory type,
// phase(const ThreadContext&, Shared&). Shared is plain data, uninitialised at
// the start of every block, private to the block.
//
// The launch checks the configuration (a grid or block with a zero size, more
// than 1024 threads per block, a block deeper than 64 or a grid side above
// 65535 is refused with cudaErrorInvalidConfiguration and nothing runs), runs
// every block on the worker pool and returns when all are done, so launches
// keep the order of one stream. A surface access out of range under the Trap
// boundary mode makes it return cudaErrorLaunchFailure. Launch from the host
// thread only, never from inside a kernel.
#include <new>
#include <tuple>
#include <type_traits>

#include "device/ErrorStatus.h"
#include "device/ThreadContext.h"
#include "device/WorkerPool.h"

namespace device {

struct NoSharedMemory {};

namespace detail {

// Checks the configuration, runs the job, reports a fault raised inside it.
cudaError launchJob(const BlockJob& job);

template <class Shared, class Phase>
inline void runPhase(const Phase& phase, const ThreadContext& block, Shared& shared) {
    constexpr bool withShared = std::is_invocable<const Phase&, const ThreadContext&, Shared&>::value;
    static_assert(withShared || std::is_invocable<const Phase&, const ThreadContext&>::value,
                  "a phase takes (const ThreadContext&) or (const ThreadContext&, Shared&)");
    for (unsigned z = 0; z < block.blockDim.z; ++z) {
        for (unsigned y = 0; y < block.blockDim.y; ++y) {
            for (unsigned x = 0; x < block.blockDim.x; ++x) {
                const ThreadContext thread{{x, y, z}, block.blockIdx, block.blockDim, block.gridDim};
                if constexpr (withShared) {
                    phase(thread, shared);
                } else {
                    phase(thread);
                }
            }
        }
    }
}

template <class Shared, class... Phases>
void runBlock(const void* kernel, const ThreadContext& block, void* sharedMemory) {
    const auto& phases = *static_cast<const std::tuple<const Phases&...>*>(kernel);
    Shared& shared = *::new (sharedMemory) Shared;
    std::apply([&](const Phases&... phase) { (runPhase(phase, block, shared), ...); }, phases);
}

}  // namespace detail

template <class Shared = NoSharedMemory, class... Phases>
cudaError launch(dim3 grid, dim3 block, const Phases&... phases) {
    static_assert(sizeof...(Phases) > 0, "a kernel has at least one phase");
    static_assert(
        std::is_trivially_default_constructible<Shared>::value && std::is_trivially_destructible<Shared>::value,
        "shared memory holds plain data");
    static_assert(sizeof(Shared) <= kSharedMemoryBytes, "shared memory is 48 KiB per block");
    static_assert(alignof(Shared) <= 64, "shared memory is aligned to 64 bytes");
    const std::tuple<const Phases&...> kernel(phases...);
    detail::BlockJob job;
    job.run = &detail::runBlock<Shared, Phases...>;
    job.kernel = &kernel;
    job.grid = grid;
    job.block = block;
    return detail::launchJob(job);
}

}  // namespace device
