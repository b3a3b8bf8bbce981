#pragma once
// An allocator for large read-mostly arrays walked at random, such as the
// nodes and triangles of a hierarchy: blocks of 2 MiB or more are mapped on
// their own and offered to the kernel as transparent huge pages
// (device/HugePages.h), so that a walk touching a few lines in many places
// misses the TLB far less often. Smaller blocks come from the usual aligned
// allocation.
#include <cstddef>
#include <new>

#include "device/HugePages.h"

template <class T>
class HugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t hugePage = device::kHugePageBytes;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T) > 64 ? alignof(T) : 64)));
        void* block = device::allocateHugePages(bytes);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p, std::align_val_t(alignof(T) > 64 ? alignof(T) : 64));
        else
            device::freeHugePages(p, n * sizeof(T));
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept {
        return false;
    }
};
