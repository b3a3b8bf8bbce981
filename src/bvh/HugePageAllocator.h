#pragma once
// An allocator for large read-mostly arrays walked at random, such as the
// nodes and triangles of a hierarchy: blocks of 2 MiB or more are aligned to
// 2 MiB and offered to the kernel as transparent huge pages, so that a walk
// touching a few lines in many places misses the TLB far less often. Smaller
// blocks come from the usual aligned allocation.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

template <class T>
class HugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t hugePage = size_t(2) << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T) > 64 ? alignof(T) : 64)));
        const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* block = std::aligned_alloc(hugePage, rounded);
        if (!block)
            throw std::bad_alloc();
        madvise(block, rounded, MADV_HUGEPAGE);  // advice only: without it the block still works
        return static_cast<T*>(block);
    }

    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p, std::align_val_t(alignof(T) > 64 ? alignof(T) : 64));
        else
            std::free(p);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};
