#pragma once
// Blocks of memory on 2 MiB pages, for large arrays read at scattered places
// (G-buffer images, shadow maps, tree nodes): such reads then miss the TLB far
// less often. Each block is mapped anew, so no page of it was touched before
// the kernel was asked for huge pages (memory reused from the heap keeps the
// small pages it already has). The advice may go unheeded: the block still works.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace device {

constexpr size_t kHugePageBytes = size_t(2) << 20;

inline size_t hugePagesFor(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

// A zeroed block of at least `bytes`, aligned to 2 MiB; null when none can be had.
inline void* allocateHugePages(size_t bytes) {
    const size_t size = hugePagesFor(bytes ? bytes : 1);
    void* mapped =
        mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (first + kHugePageBytes - 1) & ~(uintptr_t(kHugePageBytes) - 1);
    if (start > first) munmap(mapped, start - first);
    if (start - first < kHugePageBytes)
        munmap(reinterpret_cast<void*>(start + size), kHugePageBytes - (start - first));
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

// Frees a block allocateHugePages(bytes) returned.
inline void freeHugePages(void* block, size_t bytes) {
    if (block) munmap(block, hugePagesFor(bytes ? bytes : 1));
}

}  // namespace device
