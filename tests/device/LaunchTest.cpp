// Kernel launches: configuration checks, coverage of the grid, the block
// barrier between phases, shared memory private to each block.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/Runtime.h"

using namespace device;

// Each row breaks a single limit and keeps the rest valid, so a refusal can be traced to one
// check. 32 x 33, for example, is within the per-axis limits but makes 1056 threads.
TEST(Launch, RefusesInvalidConfigurationsAndRunsNothing) {
    struct Case {
        const char* what;
        dim3 grid, block;
    } cases[] = {
        {"empty grid in x", dim3(0, 1, 1), dim3(16, 8)},
        {"empty grid in y (a 1 x 1 image at half resolution)", dim3(1, 0, 1), dim3(16, 8)},
        {"empty grid in z", dim3(1, 1, 0), dim3(16, 8)},
        {"empty block", dim3(4, 4), dim3(0, 8)},
        {"1025 threads in x", dim3(1), dim3(1025)},
        {"1056 threads in all", dim3(1), dim3(32, 33)},
        {"block 65 deep", dim3(1), dim3(1, 1, 65)},
        {"grid wider than 65535", dim3(65536), dim3(1)},
    };
    // Atomic because kernels of different blocks may run on different pool threads at once.
    std::atomic<int> runs{0};
    for (const Case& c : cases) {
        // Clears whatever error an earlier test or case left, so the reads below can only report
        // this launch.
        cudaGetLastError();
        EXPECT_EQ(launch(c.grid, c.block, [&](const ThreadContext&) { ++runs; }), cudaErrorInvalidConfiguration)
            << c.what;
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << c.what;
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading the last error resets it";
    }
    EXPECT_EQ(runs.load(), 0);
}

// The 7 x 5 x 2 grid of 3 x 4 x 2 blocks gives 21 x 20 x 4 threads. Sizes differ between x and y
// so that swapped axes would put hits in the wrong slots.
TEST(Launch, RunsEveryThreadOnceWithItsIndices) {
    const dim3 grid(7, 5, 2), block(3, 4, 2);
    const int width = 21, height = 20, depth = 4;
    std::vector<int> hits(width * height * depth, 0);
    std::vector<int> badIndices(hits.size(), 0);
    ASSERT_EQ(launch(grid, block,
                     [&](const ThreadContext& t) {
                         // The last thread, (2, 3, 1) of block (6, 4, 1), must get x = 20, y = 19,
                         // z = 3 and so i = (3 * 20 + 19) * 21 + 20 = 1679, the final slot.
                         int x = t.globalX(), y = t.globalY();
                         int z = int(t.blockIdx.z * t.blockDim.z + t.threadIdx.z);
                         int i = (z * height + y) * width + x;
                         // A plain increment is enough, since each thread should own its slot; a
                         // repeated index shows as 2 and a skipped one as 0.
                         ++hits[i];
                         badIndices[i] = t.gridDim.x != 7 || t.gridDim.y != 5 || t.gridDim.z != 2 ||
                                         t.blockDim.x != 3 || t.blockDim.y != 4 || t.blockDim.z != 2 ||
                                         t.threadIdx.x >= 3 || t.threadIdx.y >= 4 || t.threadIdx.z >= 2;
                     }),
              cudaSuccess);
    for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i], 1) << "thread " << i;
        ASSERT_EQ(badIndices[i], 0) << "thread " << i;
    }
}

TEST(Launch, CoversAFullFrameGridAcrossManyConsecutiveLaunches) {
    // The deferred pass's grid over 1281 x 769 (81 x 97 blocks of 16 x 8), many
    // times over: any block lost or run twice between launches shows up.
    const int width = 1281, height = 769;
    // Counts add up over all launches, so the launch count must stay at 255 or below to fit a
    // byte.
    std::vector<unsigned char> hits(width * height, 0);
    // Rounded up to whole blocks: 1296 / 16 = 81 and 776 / 8 = 97. The threads therefore cover
    // 1296 x 776, more than the image.
    const dim3 block(16, 8), grid((width + 15) / 16, (height + 7) / 8);
    EXPECT_EQ(grid.x, 81u);
    EXPECT_EQ(grid.y, 97u);
    const int launches = 50;
    for (int n = 0; n < launches; ++n) {
        ASSERT_EQ(launch(grid, block,
                         [&](const ThreadContext& t) {
                             int x = t.globalX(), y = t.globalY();
                             // Threads in columns 1281 to 1295 or rows 769 to 775 have no pixel.
                             // Without this return, x = 1281 would count towards the next row and
                             // the extra rows would write past the vector.
                             if (x >= width || y >= height) return;
                             ++hits[y * width + x];
                         }),
                  cudaSuccess);
    }
    for (int i = 0; i < width * height; ++i) ASSERT_EQ(hits[i], launches) << "pixel " << i;
}

TEST(Launch, EveryThreadFinishesAPhaseBeforeAnyStartsTheNext) {
    // Each thread records its number in phase 0; in phase 1 it reads its right
    // neighbour's record, which a single pass over the threads would not have
    // written yet. The log shows all phase-0 events before any phase-1 event.
    struct Shared {
        // One slot for each of the 64 threads, and below it two log entries per thread, one for
        // each phase.
        unsigned written[64];
        unsigned log[128];
        unsigned events;
    };
    const dim3 grid(3, 2), block(8, 8);
    std::vector<unsigned> seen(6 * 64), order(6 * 128);
    auto record = [](const ThreadContext& t, Shared& s) {
        // The counter has no initial value, so thread 0 sets it. This relies on thread 0 running
        // first in the phase and on a block's threads taking turns, as the counter is not atomic.
        if (t.threadInBlock() == 0) s.events = 0;
        s.written[t.threadInBlock()] = t.threadInBlock() + 1000;
        s.log[s.events++] = 0;
    };
    auto read = [&](const ThreadContext& t, Shared& s) {
        unsigned self = t.threadInBlock();
        unsigned blockNumber = t.blockIdx.y * 3 + t.blockIdx.x;
        // Thread 63 wraps round to slot 0 and reads 1000; thread 0 reads 1001.
        seen[blockNumber * 64 + self] = s.written[(self + 1) % 64];
        s.log[s.events++] = 1;
        // Thread 63 is taken to be the last of phase 1, so the log is complete once its own entry
        // is in. It must be copied out here because shared memory belongs to the block, not to the
        // host.
        if (self == 63) {
            for (unsigned i = 0; i < 128; ++i) order[blockNumber * 128 + i] = s.log[i];
        }
    };
    ASSERT_EQ(launch<Shared>(grid, block, record, read), cudaSuccess);
    for (unsigned b = 0; b < 6; ++b) {
        for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(seen[b * 64 + i], (i + 1) % 64 + 1000);
        for (unsigned i = 0; i < 128; ++i) EXPECT_EQ(order[b * 128 + i], i < 64 ? 0u : 1u);
    }
}

TEST(Launch, SharedMemoryIsPrivateToEachBlock) {
    // Every block fills its shared memory with its own number, works a little so
    // that blocks overlap in time, then checks that nothing else wrote there.
    struct Shared {
        unsigned owner[256];
        float work[256];
    };
    const dim3 grid(32, 32), block(16, 16);
    // One int per block, so blocks finishing together write separate elements.
    std::vector<int> intact(32 * 32, 0);
    auto fill = [](const ThreadContext& t, Shared& s) {
        unsigned me = t.blockIdx.y * t.gridDim.x + t.blockIdx.x;
        s.owner[t.threadInBlock()] = me;
        float v = float(me);
        for (int i = 0; i < 200; ++i) v = v * 0.999f + 1.0f;
        s.work[t.threadInBlock()] = v;
    };
    auto check = [&](const ThreadContext& t, Shared& s) {
        // One thread can check for the whole block, because the barrier guarantees that all 256
        // slots were filled before this phase began.
        if (t.threadInBlock() != 0) return;
        unsigned me = t.blockIdx.y * t.gridDim.x + t.blockIdx.x;
        bool ok = true;
        for (unsigned v : s.owner) ok = ok && v == me;
        intact[me] = ok;
    };
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(launch<Shared>(grid, block, fill, check), cudaSuccess);
        for (size_t b = 0; b < intact.size(); ++b) ASSERT_EQ(intact[b], 1) << "block " << b;
    }
}

TEST(Launch, ThePoolHasOneParticipantPerCore) {
    unsigned cores = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 when the count is unknown; the pool must
    // then still have one participant.
    EXPECT_EQ(WorkerPool::instance().participants(), cores ? cores : 1u);
}
