#pragma once
// An in-place, iterative quicksort that sees its data only through a compare
// and a swap callback, so it sorts any structure (build references along an
// axis, for example). Not stable.

namespace FW {

// True when element idxA must come before element idxB (a strict less-than).
typedef bool (*SortCompareFunc)(void* data, int idxA, int idxB);
// Exchanges elements idxA and idxB.
typedef void (*SortSwapFunc)(void* data, int idxA, int idxB);

// Sorts elements start .. end-1 ascending by `compare`. `multicore` is
// accepted and ignored: the sort always runs on the calling thread.
void sort(void* data, int start, int end, SortCompareFunc compare, SortSwapFunc swap, bool multicore = false);

// The same algorithm with callables the compiler can inline; `sort` forwards
// here, and hot callers (the BVH builder) use it directly.
template <class Compare, class Swap>
void sortRange(int start, int end, Compare&& compare, Swap&& swap);

// ---- implementation -------------------------------------------------------

namespace detail {

constexpr int sortStackCapacity = 32;
constexpr int insertionSortMaxSize = 15;

template <class Compare, class Swap>
void insertionSort(int lo, int hi, Compare& compare, Swap& swap) {
    for (int i = lo; i <= hi - 2; ++i)
        for (int j = i; j >= lo && compare(j + 1, j); --j) swap(j, j + 1);
}

// Median of lo, the middle and hi-2, moved to hi-1 as the pivot.
template <class Compare, class Swap>
int placeMedianPivot(int lo, int hi, Compare& compare, Swap& swap) {
    int m = (lo + hi) / 2;
    int small = lo, large = hi - 2;
    if (compare(hi - 2, lo)) {
        small = hi - 2;
        large = lo;
    }
    int med = compare(m, small) ? small : m;
    if (compare(large, med)) med = large;
    swap(med, hi - 1);
    return hi - 1;
}

// Hoare-style partition around the pivot at p = hi-1; returns its final index.
template <class Compare, class Swap>
int partition(int lo, int hi, Compare& compare, Swap& swap) {
    int p = placeMedianPivot(lo, hi, compare, swap);
    int i = lo - 1;
    int j = hi - 1;
    for (;;) {
        do ++i;
        while (compare(i, p));
        do --j;
        while (compare(p, j));
        if (i >= j) break;
        swap(i, j);
    }
    swap(i, p);
    return i;
}

}  // namespace detail

template <class Compare, class Swap>
void sortRange(int start, int end, Compare&& compare, Swap&& swap) {
    if (end - start < 2) return;

    // Exclusive ends of the ranges still to sort; the current one is [lo, top).
    int stack[detail::sortStackCapacity];
    int depth = 0;
    int lo = start;
    stack[depth++] = end;

    while (depth > 0) {
        int hi = stack[depth - 1];
        int n = hi - lo;
        if (n <= detail::insertionSortMaxSize || depth > detail::sortStackCapacity - 1) {
            if (n >= 2) detail::insertionSort(lo, hi, compare, swap);
            // The element at hi is a pivot already in place (or past the data).
            lo = hi + 1;
            --depth;
            continue;
        }

        int i = detail::partition(lo, hi, compare, swap);
        if (hi - (i + 1) <= 1) --depth;  // the right part is done
        if (i - lo >= 2)
            stack[depth++] = i;
        else
            lo = i + 1;
    }
}

}  // namespace FW
