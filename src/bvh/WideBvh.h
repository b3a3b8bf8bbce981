#pragma once
// An 8-wide tree collapsed from one serialised binary hierarchy, the form the
// CPU walks. A node keeps the boxes of up to eight children plane by plane
// (eight min x, eight max x, ...), so one SIMD pass tests all of them; a leaf
// keeps its Woop triangles four at a time, row by row, so four are tested at
// once. The binary records stay what is stored and uploaded: this tree is
// derived from them once per upload and finds the same nearest hit (same
// slot, same distance) as the walk of the records: the boxes are the records'
// own boxes, tested with the same arithmetic, and so is the triangle test.
// Only the order of the boxes differs, which decides exact ties and, like in
// the walk of the records, ties within rounding between overlapping
// triangles and hits on a triangle's border by a ray in a box's face.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bvh/BvhTraversal.h"
#include "bvh/HugePageAllocator.h"
#include "bvh/WideBvhWalk.h"

class WideBvh {
public:
    static constexpr int arity = 8;
    static constexpr int packWidth = 4;
    // Levels of wide nodes the walk's stack is sized for; a deeper tree is
    // refused. The builder's trees are at most 64 binary levels deep, and a
    // wide level always spans at least one binary level.
    static constexpr int maxDepth = 64;
    // Entries the walk's stack needs at most: each node on the way down to
    // the deepest one leaves at most arity - 1 deferred children behind, and
    // the deepest pushes all arity of its children before it takes the
    // nearest.
    static constexpr int walkStackEntries = (maxDepth - 1) * (arity - 1) + arity;
    // Relative costs of testing one wide node and one pack of four triangles,
    // which decide how the binary tree is collapsed.
    static constexpr float nodeTestCost = 1.0f;
    static constexpr float packTestCost = 0.5f;

    // Packs one leaf lane holds at most (64 slots); a larger leaf is spread
    // over the lanes of a node of its own.
    static constexpr int maxLeafPacks = 16;

    // Plane rows of a node, in this order: the walk picks a child box's near
    // and far plane on each axis by the sign of the ray's direction.
    enum Plane { MinX, MaxX, MinY, MaxY, MinZ, MaxZ, PlaneCount };

    // The boxes stay full floats: as bytes on a grid per node, rounded
    // outward, a node takes two cache lines instead of four, but the demo's
    // rays start on surfaces, and a flat box rounded out by a grid step holds
    // their origins: a third more packs were tested and the stage was slower.
    struct alignas(64) Node {
        float planes[PlaneCount][arity];
        // >= 0: an inner child's node index; < 0: a leaf, see leafChild().
        // Unused lanes have boxes at +infinity and link to child 0, the root.
        int32_t child[arity];
        // Bit i set for a used lane i. The walk enters no other lane: a
        // finite ray never enters a box at infinity, but one with a NaN or
        // infinite component can pass its entry test.
        uint32_t usedLanes;
        int32_t reserved[arity - 1];
    };

    // Up to four slots of one leaf: rows[4 r + k] holds component k (x, y, z,
    // w) of Woop row r of each lane, so the rows the distance needs fill the
    // first cache line. Empty lanes are zero rows, whose distance is 0 / 0 and
    // so never a hit. The lanes' slots are kept apart (slotOfLane), as only a
    // hit reads them.
    struct alignas(64) TrianglePack {
        float rows[12][packWidth];
    };

    // A leaf lane's link: its first pack and its number of packs in one int.
    static int32_t leafChild(int32_t firstPack, int packCount) { return ~(firstPack << 4 | (packCount - 1)); }
    static int32_t firstPackOf(int32_t child) { return ~child >> 4; }
    static int packCountOf(int32_t child) { return (~child & 15) + 1; }

    struct Statistics {
        int nodes = 0;
        int leaves = 0;
        int packs = 0;
        int usedLanes = 0;  // slots over all packs (duplicates of split triangles included)
        int depth = 0;      // wide levels from the root to the deepest leaf
    };

    // An empty tree: every ray misses.
    WideBvh() = default;

    // Collapses the binary hierarchy whose record 0 is record `firstRecord` of
    // `records` (recordCount 64-byte records) and whose leaves name global
    // slots of `woop` (slotCount 64-byte records). Returns false, leaving an
    // empty tree, when the records are malformed: a link outside the array, a
    // record reached twice, a leaf range outside the slots, a tree too deep.
    // The costs weigh node tests against triangle tests.
    bool collapse(const unsigned char* records, size_t recordCount, size_t firstRecord, const unsigned char* woop,
                  size_t slotCount, float nodeCost = nodeTestCost, float packCost = packTestCost);

    // Nearest hit along `ray` (in this hierarchy's space), keeping `hit` when
    // nothing nearer is found; uses the best instruction set of the machine.
    void intersect(const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) const;
    // intersect() for each of `count` rays, hits[i] for rays[i], with one
    // choice of walk for all of them.
    void intersectMany(const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits, int count) const;
    // The instruction set of the walks above, for every tree: by default the
    // machine's best; an unsupported set falls back to the portable walk.
    // Set it from the host thread only, between launches.
    static void useWalk(WideBvhWalk::InstructionSet set);
    static WideBvhWalk::InstructionSet walkInUse();

    bool empty() const { return nodes.empty(); }
    // The box around everything the tree holds, in the hierarchy's own space:
    // the union of the root's child boxes. False for an empty tree or a box
    // that is not finite.
    bool bounds(glm::vec3& lo, glm::vec3& hi) const {
        lo = boundsLo;
        hi = boundsHi;
        return !empty() && boundsFinite;
    }
    const Node* nodeData() const { return nodes.data(); }
    const TrianglePack* packData() const { return packs.data(); }
    // Global slot of each lane of each pack (4 per pack), -1 for an empty lane.
    const int32_t* slotOfLane() const { return laneSlots.data(); }
    const Statistics& statistics() const { return stats; }

private:
    // The link to a leaf over `slots` (in order) with the given box: one lane
    // of packs, or a node of its own for more than a lane holds.
    int32_t addLeaf(const int32_t* slots, size_t count, const glm::vec3& lo, const glm::vec3& hi, int depth,
                    const unsigned char* woop);
    int32_t addPacks(const int32_t* slots, size_t count, const unsigned char* woop);

    std::vector<Node, HugePageAllocator<Node>> nodes;  // node 0 is the root
    std::vector<TrianglePack, HugePageAllocator<TrianglePack>> packs;
    std::vector<int32_t> laneSlots;
    Statistics stats;
    glm::vec3 boundsLo{0.0f}, boundsHi{0.0f};
    bool boundsFinite = false;
};

static_assert(sizeof(WideBvh::Node) == 256, "a wide node is four cache lines");
static_assert(sizeof(WideBvh::TrianglePack) == 192, "a triangle pack is three cache lines");
