#include "device/WorkerPool.h"

#include <cstdlib>

namespace device {

namespace {

// As the largest 32-bit value it is never below a total, so runBlocks finds nothing to claim.
constexpr uint32_t kClosed = 0xFFFFFFFFu;  // cursor position of a finished generation
// Busy-wait rounds before sleeping: long enough to catch the next launch of a
// frame's sequence, short enough not to hold a core when the device is idle.
constexpr int kSpinRounds = 4000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

uint64_t cursorOf(uint32_t generation, uint32_t next) { return (static_cast<uint64_t>(generation) << 32) | next; }

// One participant per core, or PYRELLE_DEVICE_THREADS of them (1 to 64) when
// that is set, for measuring how the pool and the GL driver share the cores.
unsigned defaultParticipants() {
    if (const char* setting = std::getenv("PYRELLE_DEVICE_THREADS")) {
        char* end = nullptr;
        long wanted = std::strtol(setting, &end, 10);
        // Takes the setting only if it is a whole number in range: "8" gives 8, while "8x", "0"
        // and "65" fall through to the core count.
        if (end != setting && *end == '\0' && wanted >= 1 && wanted <= 64) return unsigned(wanted);
    }
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown.
    return cores ? cores : 1;
}

}  // namespace

WorkerPool& WorkerPool::instance() {
    static WorkerPool pool(defaultParticipants());
    return pool;
}

WorkerPool::WorkerPool(unsigned participants) : participants_(participants ? participants : 1) {
    // All buffers exist before the first thread starts, because workers index this vector without
    // a lock. aligned_alloc wants a size that is a multiple of the alignment: 49152 is 768 * 64.
    for (unsigned i = 0; i < participants_; ++i) {
        sharedMemory_.push_back(static_cast<unsigned char*>(std::aligned_alloc(64, kSharedMemoryBytes)));
    }
    // Slot 0 is the launching thread's, so a pool of one starts no threads and run() does all the
    // work.
    for (unsigned slot = 1; slot < participants_; ++slot) {
        threads_.emplace_back(&WorkerPool::workerMain, this, slot);
    }
}

WorkerPool::~WorkerPool() {
    {
        // Setting the flag under the mutex keeps it from falling between a worker's test of its
        // condition and its sleep, where the notify would be missed.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (unsigned char* memory : sharedMemory_) std::free(memory);
}

// ---- Launching thread ------------------------------------------------------------

void WorkerPool::run(const detail::BlockJob& job) {
    // Held until the launch is complete, so a kernel must not launch on the same pool: it would
    // wait for a lock that is released only after it returns.
    std::lock_guard<std::mutex> launchLock(launchMutex_);
    uint32_t total = job.grid.x * job.grid.y * job.grid.z;
    // Close the previous generation first, so that a late claim against it fails
    // before any field of the new job changes.
    cursor_.store(cursorOf(generation_, kClosed));
    ++generation_;
    run_.store(job.run, std::memory_order_relaxed);
    kernel_.store(job.kernel, std::memory_order_relaxed);
    gridX_.store(job.grid.x, std::memory_order_relaxed);
    gridY_.store(job.grid.y, std::memory_order_relaxed);
    gridZ_.store(job.grid.z, std::memory_order_relaxed);
    blockX_.store(job.block.x, std::memory_order_relaxed);
    blockY_.store(job.block.y, std::memory_order_relaxed);
    blockZ_.store(job.block.z, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_release);
    cursor_.store(cursorOf(generation_, 0), std::memory_order_release);
    // Must follow the cursor store. A worker that saw the new number first would find the old
    // generation in the cursor, leave runBlocks and sit out this launch.
    published_.store(generation_);
    // Pairs with waitForWork, which raises sleepers_ before it tests published_: either the
    // sleeper is seen here or it sees the new generation itself.
    if (sleepers_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    runBlocks(generation_, 0);
    waitUntilFinished(total);
}

void WorkerPool::waitUntilFinished(uint32_t total) {
    for (int i = 0; i < kSpinRounds; ++i) {
        if (finished_.load(std::memory_order_acquire) == total) return;
        pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == total; });
}

// ---- Every participant ---------------------------------------------------------------

void WorkerPool::runBlocks(uint32_t generation, unsigned slot) {
    for (;;) {
        uint64_t cursor = cursor_.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(cursor >> 32) != generation) return;
        uint32_t next = static_cast<uint32_t>(cursor);
        uint32_t total = total_.load(std::memory_order_acquire);
        if (next >= total) return;
        uint32_t remaining = total - next;
        // A share that shrinks with what is left: few claims, and a descheduled
        // participant holds back little of the grid.
        uint32_t count = remaining / (participants_ * 8);
        if (count == 0) count = 1;
        // A failed exchange, even a spurious one, starts over with a fresh cursor. count never
        // exceeds what remains, so the sum cannot carry into the generation half.
        if (!cursor_.compare_exchange_weak(cursor, cursor + count, std::memory_order_acq_rel)) continue;
        runChunk(next, count, slot);
        // fetch_add returns the old value, so just one participant reaches the total. The empty
        // lock lets a caller that has tested its condition fall asleep before the notify.
        if (finished_.fetch_add(count, std::memory_order_acq_rel) + count == total) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_one();
        }
    }
}

void WorkerPool::runChunk(uint32_t first, uint32_t count, unsigned slot) {
    ThreadContext block{};
    block.gridDim = dim3(gridX_.load(std::memory_order_relaxed), gridY_.load(std::memory_order_relaxed),
                         gridZ_.load(std::memory_order_relaxed));
    block.blockDim = dim3(blockX_.load(std::memory_order_relaxed), blockY_.load(std::memory_order_relaxed),
                          blockZ_.load(std::memory_order_relaxed));
    detail::BlockRunner run = run_.load(std::memory_order_relaxed);
    const void* kernel = kernel_.load(std::memory_order_relaxed);
    uint32_t perLayer = block.gridDim.x * block.gridDim.y;
    for (uint32_t i = first; i < first + count; ++i) {
        // In a 4 x 3 x 2 grid, block 17 is x = 17 % 4 = 1, y = (17 % 12) / 4 = 1, z = 17 / 12 = 1.
        block.blockIdx = uint3{i % block.gridDim.x, (i % perLayer) / block.gridDim.x, i / perLayer};
        run(kernel, block, sharedMemory_[slot]);
    }
}

// ---- Worker threads ---------------------------------------------------------------------

void WorkerPool::workerMain(unsigned slot) {
    // Matches the initial published_, so a new worker waits for generation 1. One that slept
    // through launches goes straight to the latest.
    uint32_t seen = 0;
    for (;;) {
        seen = waitForWork(seen);
        if (stopping_.load()) return;
        runBlocks(seen, slot);
    }
}

uint32_t WorkerPool::waitForWork(uint32_t seen) {
    for (int i = 0; i < kSpinRounds; ++i) {
        uint32_t published = published_.load(std::memory_order_acquire);
        if (published != seen || stopping_.load(std::memory_order_relaxed)) return published;
        pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return published_.load() != seen || stopping_.load(); });
    sleepers_.fetch_sub(1);
    return published_.load();
}

}  // namespace device
