/*
 * Checks FW::sort, which does not know the data it sorts: it passes element indices to a compare
 * and a swap callback together with an opaque pointer. Recorded is what that pointer leads to
 * here; it holds the values, counts the calls and logs the compared index pairs. The tests can
 * therefore check which algorithm was started as well as the sorted result, with std::sort as the
 * reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bvh/Sort.h"

namespace {

// Data with call counters, sorted through the callback interface.
struct Recorded {
    std::vector<int> values;
    int compares = 0;
    int swaps = 0;
    std::vector<std::pair<int, int>> compareCalls;
};

// A strict less-than, false for equal values. The log keeps indices rather than values, since
// swaps move the values about between calls.
bool compareRecorded(void* data, int a, int b) {
    auto* r = static_cast<Recorded*>(data);
    r->compares++;
    r->compareCalls.push_back({a, b});
    return r->values[size_t(a)] < r->values[size_t(b)];
}

void swapRecorded(void* data, int a, int b) {
    auto* r = static_cast<Recorded*>(data);
    r->swaps++;
    std::swap(r->values[size_t(a)], r->values[size_t(b)]);
}

void sortAll(Recorded& r) { FW::sort(&r, 0, int(r.values.size()), compareRecorded, swapRecorded, true); }

TEST(Sort, NoOrOneElementMakesNoCallback) {
    for (int size : {0, 1}) {
        Recorded r;
        r.values.assign(size_t(size), 5);
        sortAll(r);
        EXPECT_EQ(r.compares, 0);
        EXPECT_EQ(r.swaps, 0);
    }
    Recorded reversed;
    reversed.values = {3, 2, 1};
    FW::sort(&reversed, 1, 1, compareRecorded, swapRecorded, false);  // an empty sub-range
    EXPECT_EQ(reversed.compares, 0);
}

TEST(Sort, FifteenElementsUseInsertionAndSixteenStartWithAPartition) {
    // Insertion sort begins by comparing elements 1 and 0; a partition begins
    // with the median of three, comparing hi - 2 with lo.
    Recorded small;
    for (int i = 15; i > 0; --i) small.values.push_back(i);
    sortAll(small);
    ASSERT_FALSE(small.compareCalls.empty());
    EXPECT_EQ(small.compareCalls.front(), std::make_pair(1, 0));
    EXPECT_TRUE(std::is_sorted(small.values.begin(), small.values.end()));

    Recorded large;
    for (int i = 16; i > 0; --i) large.values.push_back(i);
    sortAll(large);
    ASSERT_FALSE(large.compareCalls.empty());
    // With lo = 0 and hi = 16, hi - 2 is 14. The size limit is checked from both sides: 15
    // elements above, 16 here.
    EXPECT_EQ(large.compareCalls.front(), std::make_pair(14, 0));
    EXPECT_TRUE(std::is_sorted(large.values.begin(), large.values.end()));
}

// No element is less than another here, so a partition that failed to shrink its range would keep
// this test from ending.
TEST(Sort, EqualElementsTerminate) {
    for (int size : {2, 15, 16, 17, 100, 5000}) {
        Recorded r;
        r.values.assign(size_t(size), 7);
        sortAll(r);
        EXPECT_EQ(r.values, std::vector<int>(size_t(size), 7));
    }
}

TEST(Sort, SortsLikeStdSortForManySizesAndShapes) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    const int sizes[] = {2, 3, 14, 15, 16, 17, 31, 32, 33, 100, 257, 1000, 4099, 20000};
    for (int size : sizes) {
        std::vector<std::vector<int>> inputs(5, std::vector<int>(size_t(size)));
        for (int i = 0; i < size; ++i) {
            inputs[0][size_t(i)] = int(random() % 1000000);  // random
            inputs[1][size_t(i)] = int(random() % 4);        // many duplicates
            inputs[2][size_t(i)] = i;                        // sorted
            inputs[3][size_t(i)] = size - i;                 // reversed
            // Rises and then falls: size 5 gives 0, 1, 2, 2, 1.
            inputs[4][size_t(i)] = std::min(i, size - i);    // organ pipe
        }
        for (size_t shape = 0; shape < inputs.size(); ++shape) {
            Recorded r;
            r.values = inputs[shape];
            sortAll(r);
            std::vector<int> expected = inputs[shape];
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(r.values, expected) << "size " << size << " shape " << shape;
        }
    }
}

TEST(Sort, SortsOnlyTheGivenRange) {
    Recorded r;
    r.values = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 0, -1};
    std::vector<int> expected = r.values;
    // The range [3, 23) has 20 elements, enough for a partition. The 0 and -1 behind it are
    // smaller than nearly all values inside, so they would move forward if the sort went past hi.
    std::sort(expected.begin() + 3, expected.begin() + 23);
    FW::sort(&r, 3, 23, compareRecorded, swapRecorded, false);
    EXPECT_EQ(r.values, expected);
}

}  // namespace
