/*
 * Binds the untyped data pointer into two lambdas, so sortRange sees only indices.
 */
#include "bvh/Sort.h"

namespace FW {

void sort(void* data, int start, int end, SortCompareFunc compare, SortSwapFunc swap, bool /*multicore*/) {
    sortRange(
        start, end, [&](int a, int b) { return compare(data, a, b); }, [&](int a, int b) { swap(data, a, b); });
}

}  // namespace FW
