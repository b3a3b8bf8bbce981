#pragma once
// The persistent pool of threads that plays the device: one participant per
// core, the launching thread being one of them. A launch publishes a job; the
// participants claim chunks of blocks from an atomic cursor (chunks shrink as
// the grid drains, so the last blocks spread evenly) and run each block start
// to finish with their own shared memory. The launch returns when every block
// is done. Nothing is allocated per launch.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "device/ThreadContext.h"

namespace device {

// Bytes of shared memory each block may use.
constexpr size_t kSharedMemoryBytes = 48 * 1024;

namespace detail {

// Runs one block: every phase for every thread of the block, in order.
using BlockRunner = void (*)(const void* kernel, const ThreadContext& block, void* sharedMemory);

struct BlockJob {
    BlockRunner run = nullptr;
    const void* kernel = nullptr;
    dim3 grid;
    dim3 block;
};

}  // namespace detail

class WorkerPool {
public:
    // The process-wide pool, started on first use.
    static WorkerPool& instance();

    explicit WorkerPool(unsigned participants);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned participants() const { return participants_; }
    // Runs every block of a valid, non-empty grid and returns when all are done.
    void run(const detail::BlockJob& job);

private:
    void workerMain(unsigned slot);
    uint32_t waitForWork(uint32_t seen);
    void runBlocks(uint32_t generation, unsigned slot);
    void runChunk(uint32_t first, uint32_t count, unsigned slot);
    void waitUntilFinished(uint32_t total);

    const unsigned participants_;
    std::vector<unsigned char*> sharedMemory_;  // one block's worth per participant
    std::vector<std::thread> threads_;

    // The job in progress. The cursor holds the generation in its upper half and
    // the next unclaimed block in its lower half; a claim is a compare-exchange on
    // it, so a claim can only succeed for the generation it was read for.
    std::atomic<uint64_t> cursor_{0};
    std::atomic<uint32_t> total_{0};
    std::atomic<uint32_t> finished_{0};
    std::atomic<detail::BlockRunner> run_{nullptr};
    std::atomic<const void*> kernel_{nullptr};
    std::atomic<uint32_t> gridX_{1}, gridY_{1}, gridZ_{1};
    std::atomic<uint32_t> blockX_{1}, blockY_{1}, blockZ_{1};

    std::atomic<uint32_t> published_{0};  // generation the workers are to run
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    uint32_t generation_ = 0;

    std::mutex launchMutex_;  // one launch at a time
    std::mutex mutex_;        // for the two condition variables
    std::condition_variable wake_;
    std::condition_variable done_;
};

}  // namespace device
