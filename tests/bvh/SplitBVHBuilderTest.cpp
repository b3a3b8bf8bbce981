/*
 * Builds hierarchies from small and generated soups and checks the trees: which triangles are
 * kept, where splits stop, how leaves are ordered, and whether they cover the geometry. Most tests
 * go through build(), which keeps the soup and its hierarchy together in a Built. A leaf holds
 * only a range [lo, hi) of slots in bvh.triangleIndices, so reading its triangles takes both the
 * leaf and its hierarchy. Spatial splits may list a triangle in several leaves, so that list can
 * be longer than the soup. The last tests check statistics, probabilities and printed text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <set>

#include "BvhTestScenes.h"
#include "bvh/BVH.h"
#include "bvh/SplitBVHBuilder.h"

namespace {

using bvhtest::addTriangle;
using bvhtest::collectLeaves;

const FW::Platform defaultPlatform;

// The statistics object belongs to the caller and has to live until the build is over; null means
// that none are wanted.
FW::BVH::BuildParams quietParams(FW::BVH::BuildStatistics* statistics = nullptr) {
    FW::BVH::BuildParams params;
    params.enablePrints = false;
    params.statistics = statistics;
    return params;
}

// The hierarchy is constructed with the soup's address, so the two stay together on the heap,
// where that address does not change. Members are destroyed in reverse order, so the hierarchy
// goes before the soup.
struct Built {
    TriangleSoup soup;
    std::unique_ptr<FW::BVH> bvh;
};

std::unique_ptr<Built> build(TriangleSoup soup, const FW::Platform& platform = defaultPlatform,
                             FW::BVH::BuildParams params = quietParams()) {
    auto built = std::make_unique<Built>();
    // The soup must be in its final place before its address is handed over in the next line.
    built->soup = std::move(soup);
    built->bvh = std::make_unique<FW::BVH>(&built->soup, platform);
    built->bvh->build(params);
    return built;
}

// The range is half open: lo = 3 and hi = 5 give the triangles in slots 3 and 4, and lo = hi gives
// an empty list.
std::vector<int> leafTriangles(const FW::BVH& bvh, const FW::LeafNode& leaf) {
    return std::vector<int>(bvh.triangleIndices.begin() + leaf.lo, bvh.triangleIndices.begin() + leaf.hi);
}

// ---- small soups -------------------------------------------------------------

TEST(SplitBVHBuilder, OneTriangleGivesOneLeafOverSlotZero) {
    TriangleSoup soup;
    addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    auto built = build(soup);
    const FW::BVHNode* root = built->bvh->root;
    ASSERT_TRUE(root->isLeaf());
    const auto* leaf = static_cast<const FW::LeafNode*>(root);
    EXPECT_EQ(leaf->lo, 0);
    EXPECT_EQ(leaf->hi, 1);
    EXPECT_EQ(built->bvh->triangleIndices, std::vector<int>{0});
    EXPECT_EQ(root->bounds.min, glm::vec3(0, 0, 0));
    EXPECT_EQ(root->bounds.max, glm::vec3(1, 1, 0));
}

TEST(SplitBVHBuilder, TwoTrianglesAlwaysMakeOneLeaf) {
    // Any split costs the node's own 2 x area on top of positive child terms,
    // while the leaf costs 2 x area.
    const glm::vec3 second[][3] = {
        {{100, 0, 0}, {101, 0, 0}, {100, 1, 0}},        // far apart
        {{0.2f, 0.2f, 0}, {1, 0.2f, 0}, {0.2f, 1, 0}},  // overlapping
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},              // perpendicular, sharing a vertex
    };
    for (const auto& triangle : second) {
        TriangleSoup soup;
        addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        addTriangle(soup, triangle[0], triangle[1], triangle[2]);
        auto built = build(soup);
        ASSERT_TRUE(built->bvh->root->isLeaf());
        EXPECT_EQ(built->bvh->root->getNumTriangles(), 2);
    }
}

TEST(SplitBVHBuilder, DegenerateTrianglesAreDroppedBeforeAnySplit) {
    TriangleSoup soup;
    addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});     // 0 kept
    addTriangle(soup, {5, 5, 5}, {5, 5, 5}, {5, 5, 5});     // 1 a point
    addTriangle(soup, {0, 2, 0}, {3, 2, 0}, {1, 2, 0});     // 2 a segment along x
    addTriangle(soup, {9, 0, 0}, {9, 0, 4}, {9, 0, 4});     // 3 a segment along z
    // A triangle is dropped when the extents of its box add up to no more than the largest one,
    // that is, when at most one is not zero. The segment along x has extents (3, 0, 0), and 3 = 3.
    // This sliver has no area either, but its extents are (2, 2, 0), and 4 > 2.
    addTriangle(soup, {20, 0, 0}, {21, 1, 0}, {22, 2, 0});  // 4 a diagonal sliver: two extents, kept
    addTriangle(soup, {40, 0, 0}, {41, 0, 0}, {40, 0, 1});  // 5 kept
    auto built = build(soup);
    // A set, because a triangle may be listed more than once after spatial splits.
    std::set<int> listed(built->bvh->triangleIndices.begin(), built->bvh->triangleIndices.end());
    EXPECT_EQ(listed, (std::set<int>{0, 4, 5}));
}

TEST(SplitBVHBuilder, SoupsWithoutUsableTrianglesGiveOneEmptyLeaf) {
    TriangleSoup allDegenerate;
    addTriangle(allDegenerate, {1, 1, 1}, {1, 1, 1}, {1, 1, 1});
    addTriangle(allDegenerate, {0, 0, 0}, {0, 3, 0}, {0, 1, 0});
    for (TriangleSoup& soup : std::vector<TriangleSoup>{allDegenerate, TriangleSoup()}) {
        auto built = build(soup);
        const FW::BVHNode* root = built->bvh->root;
        ASSERT_TRUE(root->isLeaf());
        EXPECT_EQ(static_cast<const FW::LeafNode*>(root)->lo, 0);
        EXPECT_EQ(static_cast<const FW::LeafNode*>(root)->hi, 0);
        EXPECT_TRUE(built->bvh->triangleIndices.empty());
    }
}

// ---- the shape of the tree ---------------------------------------------------

// Checks that under every inner node child [1]'s leaves precede child [0]'s
// in the triangle-index list; returns the subtree's [lo, hi) span.
std::pair<int, int> checkRightBeforeLeft(const FW::BVHNode* node) {
    if (node->isLeaf()) {
        const auto* leaf = static_cast<const FW::LeafNode*>(node);
        return {leaf->lo, leaf->hi};
    }
    // Works from the leaves up: each child reports the span of its subtree, and the two must meet
    // without a gap. With child [1] at [0, 3) and child [0] at [3, 5) the node reports [0, 5).
    const auto left = checkRightBeforeLeft(node->getChildNode(0));
    const auto right = checkRightBeforeLeft(node->getChildNode(1));
    EXPECT_EQ(right.second, left.first) << "child [1] must end where child [0] begins";
    return {right.first, left.second};
}

TEST(SplitBVHBuilder, LeavesOfChildOneComeBeforeThoseOfChildZero) {
    auto built = build(bvhtest::makeRandomSoup(7, 500, 0.05f, 10.0f));
    ASSERT_FALSE(built->bvh->root->isLeaf());
    EXPECT_GT(collectLeaves(built->bvh->root).size(), 10u);
    const auto span = checkRightBeforeLeft(built->bvh->root);
    // Together with the check at every node, a span that starts at 0 and ends at the list's size
    // means that no slot is left out.
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.second, int(built->bvh->triangleIndices.size()));
}

// Identical triangles give every object split the same cost (areas are whole
// numbers here, so the sums are exact) and force splits by maxLeafSize 1.
std::unique_ptr<Built> identicalTriangles(int count) {
    TriangleSoup soup;
    // The box of each triangle is the unit cube with area 6, and so is that of any group of them.
    // Only the number of triangles on each side tells one split from another.
    for (int i = 0; i < count; ++i) addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 1});
    FW::BVH::BuildParams params = quietParams();
    params.splitAlpha = FLT_MAX;  // no spatial splits
    return build(soup, FW::Platform("Default", 1, 1, 1, 1, 1, 1), params);
}

TEST(SplitBVHBuilder, EqualCostSplitsPreferTheUnevenOne) {
    // n = 4: i = 1 and i = 3 tie at 1 + sqrt 3 below i = 2 (2 sqrt 2); the
    // first found, one reference on the left (the lowest triangle index), wins.
    auto built = identicalTriangles(4);
    const FW::BVHNode* root = built->bvh->root;
    ASSERT_FALSE(root->isLeaf());
    ASSERT_TRUE(root->getChildNode(0)->isLeaf());
    EXPECT_EQ(leafTriangles(*built->bvh, *static_cast<const FW::LeafNode*>(root->getChildNode(0))),
              std::vector<int>{0});
    const FW::BVHNode* rest = root->getChildNode(1);
    ASSERT_FALSE(rest->isLeaf());
    // The same choice is made again one level down: of the remaining three triangles the lowest,
    // 1, is split off alone.
    EXPECT_EQ(rest->getSubtreeSize(FW::TriangleCount), 3);
    ASSERT_TRUE(rest->getChildNode(0)->isLeaf());
    EXPECT_EQ(leafTriangles(*built->bvh, *static_cast<const FW::LeafNode*>(rest->getChildNode(0))),
              std::vector<int>{1});
}

TEST(SplitBVHBuilder, ANodeAtDepthSixtyFourIsALeafWhateverItsSize) {
    auto built = identicalTriangles(100);
    const FW::BVHNode* node = built->bvh->root;
    int depth = 0;
    while (!node->isLeaf()) {
        // Each split puts one triangle into child [0], so the chain goes on in child [1].
        node = node->getChildNode(1);
        ++depth;
    }
    EXPECT_EQ(depth, FW::BVH::maxDepth);
    // One triangle leaves per level, so after 64 levels 36 of the 100 are still together and have
    // to share a leaf.
    EXPECT_EQ(node->getNumTriangles(), 100 - FW::BVH::maxDepth);  // far above maxLeafSize 1
    EXPECT_EQ(bvhtest::maxLeafDepth(built->bvh->root), FW::BVH::maxDepth);
}

TEST(SplitBVHBuilder, LongOverlappingTrianglesAreDuplicatedBySpatialSplits) {
    FW::BVH::BuildStatistics stats;
    FW::BVH::BuildParams params = quietParams(&stats);
    params.enablePrints = true;
    std::unique_ptr<Built> built;
    const std::string printed =
        bvhtest::capturedStdout([&] { built = build(bvhtest::makeCrossingSlivers(64), defaultPlatform, params); });

    const int triangles = built->soup.triangleCount();
    // numTris counts the entries in the leaves, so it exceeds the soup's count as soon as one
    // triangle is listed twice.
    EXPECT_GT(stats.numTris, triangles);
    std::map<int, int> leavesPerTriangle;
    for (const FW::LeafNode* leaf : collectLeaves(built->bvh->root))
        for (int triangle : leafTriangles(*built->bvh, *leaf)) leavesPerTriangle[triangle]++;
    EXPECT_TRUE(std::any_of(leavesPerTriangle.begin(), leavesPerTriangle.end(),
                            [](const auto& entry) { return entry.second >= 2; }));

    // Searched from the end, so that the last such line is the one read.
    const size_t last = printed.rfind("SplitBVHBuilder: progress 100%, duplicates ");
    ASSERT_NE(last, std::string::npos) << printed;
    // 43 is the length of the text searched for above, so the two must change together. atof reads
    // the number after it and stops at the percent sign.
    EXPECT_GT(std::atof(printed.c_str() + last + 43), 0.0) << printed.substr(last);
}

// ---- every triangle is covered -----------------------------------------------

// Samples each usable triangle (vertices, edges and inside) and checks that
// every sample lies in the box of some leaf listing the triangle: the leaves
// together are responsible for the whole triangle.
void expectEveryTriangleCovered(const Built& built) {
    // The leaf lists are first turned round, from triangles per leaf to leaves per triangle. A
    // triangle that no leaf lists ends up with an empty list, for which any_of is false, so all
    // its samples count as uncovered.
    const FW::BVH& bvh = *built.bvh;
    const TriangleSoup& soup = built.soup;
    std::vector<std::vector<const FW::LeafNode*>> leavesOf(size_t(soup.triangleCount()));
    for (const FW::LeafNode* leaf : collectLeaves(bvh.root))
        for (int triangle : leafTriangles(bvh, *leaf)) leavesOf[size_t(triangle)].push_back(leaf);

    // Clipping rounds the leaf boxes a little, so the tolerance grows with the scene: a diagonal
    // of 10 allows 0.001.
    const float eps = 1e-4f * glm::length(soup.boundsMax - soup.boundsMin);
    const int steps = 6;
    int uncovered = 0;
    for (int t = 0; t < soup.triangleCount(); ++t) {
        const glm::ivec3 v = soup.vertexIndices[size_t(t)];
        const glm::vec3 p0 = soup.positions[size_t(v[0])], p1 = soup.positions[size_t(v[1])],
                        p2 = soup.positions[size_t(v[2])];
        FW::AABB box;
        for (const glm::vec3& p : {p0, p1, p2}) box.grow(p);
        const glm::vec3 e = box.extent();
        // The test for at most one extent that is not zero; such triangles are in no leaf and
        // would be counted as uncovered.
        if (e.x + e.y + e.z == std::max(std::max(e.x, e.y), e.z)) continue;  // degenerate: dropped by design
        for (int i = 0; i <= steps; ++i) {
            // i + j <= steps keeps all three weights from going negative. With 6 steps this gives
            // 28 points per triangle, with the three corners among them.
            for (int j = 0; i + j <= steps; ++j) {
                const float a = float(i) / steps, b = float(j) / steps;
                const glm::vec3 point = a * p0 + b * p1 + (1.0f - a - b) * p2;
                // Different samples may be covered by different leaves: after a spatial split each
                // leaf's box holds only part of the triangle.
                const bool covered = std::any_of(
                    leavesOf[size_t(t)].begin(), leavesOf[size_t(t)].end(), [&](const FW::LeafNode* leaf) {
                        return glm::all(glm::greaterThanEqual(point, leaf->bounds.min - eps)) &&
                               glm::all(glm::lessThanEqual(point, leaf->bounds.max + eps));
                    });
                uncovered += covered ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(uncovered, 0);
}

TEST(SplitBVHBuilder, EveryUsableTriangleIsCoveredByTheLeavesThatListIt) {
    expectEveryTriangleCovered(*build(bvhtest::makeRandomSoup(3, 2000, 0.4f, 10.0f)));
    expectEveryTriangleCovered(*build(bvhtest::makeRandomSoup(4, 300, 4.0f, 10.0f)));  // large, overlapping
    expectEveryTriangleCovered(*build(bvhtest::makeCrossingSlivers(200)));
    expectEveryTriangleCovered(*build(bvhtest::makeHall()));
}

TEST(SplitBVHBuilder, LeafRangesPartitionTheTriangleIndexList) {
    auto built = build(bvhtest::makeHall());
    std::vector<std::pair<int, int>> ranges;
    for (const FW::LeafNode* leaf : collectLeaves(built->bvh->root)) ranges.push_back({leaf->lo, leaf->hi});
    std::sort(ranges.begin(), ranges.end());
    // After sorting, each range has to begin where the one before ended. A larger start would be a
    // gap, a smaller one an overlap, and the last end must be the size of the list.
    int next = 0;
    for (const auto& range : ranges) {
        EXPECT_EQ(range.first, next);
        next = range.second;
    }
    EXPECT_EQ(next, int(built->bvh->triangleIndices.size()));
}

// ---- statistics, probabilities and prints ------------------------------------

TEST(SplitBVHBuilder, StatisticsCountTheTree) {
    FW::BVH::BuildStatistics stats;
    auto built = build(bvhtest::makeHall(), defaultPlatform, quietParams(&stats));
    const FW::BVHNode* root = built->bvh->root;
    EXPECT_EQ(stats.branchingFactor, 2);
    // In a binary tree each inner node has two children and every node but the root is a child.
    // With 5 inner nodes there are 10 child nodes and 11 nodes in all, so 6 leaves.
    EXPECT_EQ(stats.numLeafNodes, stats.numInnerNodes + 1);
    EXPECT_EQ(stats.numChildNodes, 2 * stats.numInnerNodes);
    EXPECT_EQ(stats.numTris, int(built->bvh->triangleIndices.size()));
    EXPECT_EQ(root->getSubtreeSize(FW::NodeCount), stats.numInnerNodes + stats.numLeafNodes);
    EXPECT_EQ(root->getSubtreeSize(FW::BvhStat(9)), stats.numInnerNodes + stats.numLeafNodes);
    EXPECT_GT(stats.sahCost, 0.0f);
    // Probabilities are relative to the root, which therefore has 1.
    EXPECT_EQ(root->probability, 1.0f);
}

TEST(SplitBVHBuilder, SubtreeProbabilitiesFollowSurfaceAreas) {
    // Root: the unit cube (area 6); children: a 1 x 1 x 0.5 slab (area 4)
    // with 2 triangles and a 1 x 0.5 x 0.5 bar (area 2.5) with 3.
    auto* slab = new FW::LeafNode(FW::AABB({0, 0, 0}, {1, 1, 0.5f}), 3, 5);
    auto* bar = new FW::LeafNode(FW::AABB({0, 0, 0.5f}, {1, 0.5f, 1}), 0, 3);
    FW::InnerNode root(FW::AABB({0, 0, 0}, {1, 1, 1}), slab, bar);
    float sah = 0.0f;
    root.computeSubtreeProbabilities(defaultPlatform, 1.0f, sah);
    // A child's probability is its area divided by the root's, times the probability 1 passed in
    // for the root: 4/6 for the slab and 2.5/6 for the bar. The sum below comes to 2 + 1.333 +
    // 1.25, about 4.58.
    EXPECT_FLOAT_EQ(slab->probability, 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(bar->probability, 2.5f / 6.0f);
    EXPECT_EQ(slab->parentProbability, 1.0f);
    // 1 x (2 child nodes) + 4/6 x 2 triangles + 2.5/6 x 3 triangles
    EXPECT_FLOAT_EQ(sah, 2.0f + 8.0f / 6.0f + 7.5f / 6.0f);
}

TEST(SplitBVHBuilder, PrintsItsProgressOnlyWhenAsked) {
    TriangleSoup soup;
    addTriangle(soup, {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
    addTriangle(soup, {0, 0, 1}, {2, 0, 1}, {0, 3, 1});
    const std::string quiet = bvhtest::capturedStdout([&] { build(soup); });
    EXPECT_EQ(quiet, "");

    FW::BVH::BuildParams loud = quietParams();
    loud.enablePrints = true;
    // The two triangles stay in one leaf, the root with probability 1, so the cost is 1 x 2 = 2.00
    // and nothing is duplicated. The upper bound takes y = 3 and z = 1 from the second triangle.
    const std::string printed = bvhtest::capturedStdout([&] { build(soup, defaultPlatform, loud); });
    EXPECT_EQ(printed,
              "BVH builder: 2 tris, 6 vertices\n"
              "SplitBVHBuilder: progress 100%, duplicates 0%\n"
              "BVH: Scene bounds: (0.0,0.0,0.0) - (2.0,3.0,1.0)\n"
              "top-down sah: 2.00\n");
}

}  // namespace
