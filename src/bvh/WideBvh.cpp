#include "bvh/WideBvh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bvh/BvhNodeRecord.h"
#include "bvh/WideBvhWalk.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One child of a binary inner record: its link (record index, or the
// complement of a leaf's record index) and its box, min and max per axis.
struct BinaryChild {
    int32_t link = 0;
    glm::vec3 lo{0.0f}, hi{0.0f};

    float halfArea() const {
        const glm::vec3 e = hi - lo;
        return e.x * e.y + e.y * e.z + e.z * e.x;
    }
};

// Read access to the records of one hierarchy, and what a first pass over
// them learns: that every link stays inside the array and every record is
// reached once, and how many slots each subtree's leaves hold.
class BinaryRecords {
public:
    BinaryRecords(const unsigned char* records, size_t count, size_t first, size_t slotCount)
        : base(records + first * SerialisedBvhRecordBytes),
          count(first < count ? count - first : 0),
          slotCount(slotCount) {}

    static constexpr size_t SerialisedBvhRecordBytes = sizeof(BvhNodeRecord);

    BvhNodeRecord record(int32_t index) const {
        BvhNodeRecord r;
        std::memcpy(&r, base + size_t(index) * sizeof r, sizeof r);
        return r;
    }

    // The two children of inner record `index`. A box stored with min above
    // max is read as the box between the two values, as the slab test does.
    void children(int32_t index, BinaryChild out[2]) const {
        const BvhNodeRecord r = record(index);
        out[0] = makeChild(r.child0, {r.child0MinX, r.child0MinY, r.child0MinZ},
                           {r.child0MaxX, r.child0MaxY, r.child0MaxZ});
        out[1] = makeChild(r.child1, {r.child1MinX, r.child1MinY, r.child1MinZ},
                           {r.child1MaxX, r.child1MaxY, r.child1MaxZ});
    }

    // The slot range of leaf record `index`: [first, end).
    void leafRange(int32_t index, int32_t& first, int32_t& end) const {
        const BvhNodeRecord r = record(index);
        first = r.child0;
        end = r.child1;
    }

    // Checks the tree from record 0 and counts each subtree's slots. False
    // when a link leaves the array, a record is reached twice or a leaf
    // range leaves the slots.
    bool check() {
        if (count == 0) return false;
        subtreeSlots.assign(count, -1);
        order.assign(1, 0);
        std::vector<int32_t> pending{0};
        subtreeSlots[0] = 0;
        while (!pending.empty()) {
            const int32_t index = pending.back();
            pending.pop_back();
            const BvhNodeRecord r = record(index);
            for (int32_t link : {r.child0, r.child1}) {
                const int64_t child = link < 0 ? ~int64_t(link) : int64_t(link);
                if (child < 1 || child >= int64_t(count) || subtreeSlots[size_t(child)] != -1) return false;
                if (link < 0) {
                    int32_t first, end;
                    leafRange(int32_t(child), first, end);
                    if (first < 0 || first > end || size_t(end) > slotCount) return false;
                    subtreeSlots[size_t(child)] = int64_t(end) - first;
                } else {
                    subtreeSlots[size_t(child)] = 0;
                    order.push_back(link);
                    pending.push_back(link);
                }
            }
        }
        // Children come after their parents in `order`: sum bottom up.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const BvhNodeRecord r = record(*it);
            subtreeSlots[size_t(*it)] = slotsBelow(r.child0) + slotsBelow(r.child1);
        }
        return true;
    }

    int64_t slotsBelow(int32_t link) const { return subtreeSlots[size_t(link < 0 ? ~link : link)]; }
    // Inner records reachable from record 0, every parent before its children.
    const std::vector<int32_t>& innerOrder() const { return order; }
    size_t recordCount() const { return count; }

    // Appends the slot ranges of every leaf below `link`, child 0's first.
    void collectRanges(int32_t link, std::vector<std::pair<int32_t, int32_t>>& ranges) const {
        std::vector<int32_t> pending{link};
        while (!pending.empty()) {
            const int32_t next = pending.back();
            pending.pop_back();
            if (next < 0) {
                int32_t first, end;
                leafRange(~next, first, end);
                if (end > first) ranges.push_back({first, end});
                continue;
            }
            const BvhNodeRecord r = record(next);
            pending.push_back(r.child1);
            pending.push_back(r.child0);
        }
    }

private:
    static BinaryChild makeChild(int32_t link, const glm::vec3& a, const glm::vec3& b) {
        BinaryChild child;
        child.link = link;
        child.lo = glm::min(a, b);
        child.hi = glm::max(a, b);
        return child;
    }

    const unsigned char* base;
    size_t count;
    size_t slotCount;
    std::vector<int64_t> subtreeSlots;
    std::vector<int32_t> order;
};

// Which binary subtrees become the lanes of which wide node, chosen to make
// the expected cost of a walk least: the cost of a wide node or a leaf is its
// surface area (how likely a ray is to enter it) times the cost of testing
// it, a node test or one test per pack of four triangles. Bottom up, for each
// binary record and each number of lanes j it may fill, the cheapest way to
// cover its subtree with at most j lanes: one lane (the subtree as a leaf, or
// as a wide node of its own) or its two children sharing the j lanes.
class CollapsePlan {
public:
    CollapsePlan(const BinaryRecords& binary, float nodeCost, float packCost) : binary(binary) {
        entries.resize(binary.recordCount());
        const auto& order = binary.innerOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            BinaryChild pair[2];
            binary.children(*it, pair);
            for (const BinaryChild& c : pair)
                if (c.link < 0) planLeafRecord(c, packCost);
            for (const BinaryChild& c : pair)
                if (c.link >= 0) planInnerRecord(c, nodeCost, packCost);
        }
    }

    // The lanes of the wide node that stands for inner record `index`.
    int lanes(int32_t index, BinaryChild out[WideBvh::arity]) const {
        BinaryChild pair[2];
        binary.children(index, pair);
        int count = 0;
        const int first = bestSplit(pair, WideBvh::arity);
        emit(pair[0], first, out, count);
        emit(pair[1], WideBvh::arity - first, out, count);
        return count;
    }

    // Whether a lane of this subtree is a leaf (else a wide node of its own).
    bool isLeaf(const BinaryChild& c) const { return c.link < 0 || entries[size_t(c.link)].asLeaf; }

private:
    struct Entry {
        float cost[WideBvh::arity + 1] = {};    // cost[j]: covered with at most j lanes
        int8_t split[WideBvh::arity + 1] = {};  // lanes for child 0, or -1: one lane
        bool asLeaf = true;                     // the one-lane form
    };

    static int packsFor(int64_t slots) { return int((slots + WideBvh::packWidth - 1) / WideBvh::packWidth); }

    void planLeafRecord(const BinaryChild& c, float packCost) {
        Entry& e = entries[size_t(~c.link)];
        const float cost = c.halfArea() * packCost * float(packsFor(binary.slotsBelow(c.link)));
        std::fill(std::begin(e.cost), std::end(e.cost), cost);
        std::fill(std::begin(e.split), std::end(e.split), int8_t(-1));
    }

    void planInnerRecord(const BinaryChild& c, float nodeCost, float packCost) {
        Entry& e = entries[size_t(c.link)];
        BinaryChild pair[2];
        binary.children(c.link, pair);
        const int64_t slots = binary.slotsBelow(c.link);
        const float leaf = slots <= int64_t(WideBvh::maxLeafPacks) * WideBvh::packWidth
                               ? c.halfArea() * packCost * float(packsFor(slots))
                               : kInfinity;
        const int first = bestSplit(pair, WideBvh::arity);
        const float node = c.halfArea() * nodeCost + sharedCost(pair, first, WideBvh::arity);
        e.asLeaf = leaf <= node;
        e.cost[1] = std::min(leaf, node);
        e.split[1] = -1;
        for (int j = 2; j <= WideBvh::arity; ++j) {
            const int k = bestSplit(pair, j);
            const float shared = sharedCost(pair, k, j);
            e.split[j] = shared < e.cost[1] ? int8_t(k) : int8_t(-1);
            e.cost[j] = std::min(shared, e.cost[1]);
        }
    }

    float costOf(const BinaryChild& c, int lanes) const {
        if (binary.slotsBelow(c.link) == 0) return lanes >= 0 ? 0.0f : kInfinity;
        if (lanes < 1) return kInfinity;
        return entries[size_t(c.link < 0 ? ~c.link : c.link)].cost[lanes];
    }

    float sharedCost(const BinaryChild pair[2], int first, int lanes) const {
        return costOf(pair[0], first) + costOf(pair[1], lanes - first);
    }

    // Lanes for child 0 when the two children share `lanes`; an empty child
    // takes none.
    int bestSplit(const BinaryChild pair[2], int lanes) const {
        if (binary.slotsBelow(pair[0].link) == 0) return 0;
        if (binary.slotsBelow(pair[1].link) == 0) return lanes;
        int best = 1;
        for (int k = 2; k < lanes; ++k)
            if (sharedCost(pair, k, lanes) < sharedCost(pair, best, lanes)) best = k;
        return best;
    }

    void emit(const BinaryChild& c, int lanes, BinaryChild out[WideBvh::arity], int& count) const {
        if (binary.slotsBelow(c.link) == 0 || lanes < 1) return;
        const int first = c.link < 0 ? -1 : entries[size_t(c.link)].split[lanes];
        if (first < 0) {
            out[count++] = c;
            return;
        }
        BinaryChild pair[2];
        binary.children(c.link, pair);
        emit(pair[0], first, out, count);
        emit(pair[1], lanes - first, out, count);
    }

    const BinaryRecords& binary;
    std::vector<Entry> entries;
};

void setLaneBox(WideBvh::Node& node, int lane, const glm::vec3& lo, const glm::vec3& hi) {
    for (int axis = 0; axis < 3; ++axis) {
        node.planes[2 * axis][lane] = lo[axis];
        node.planes[2 * axis + 1][lane] = hi[axis];
    }
    node.usedLanes |= 1u << lane;
}

// The box around `count` children, and whether it is finite.
void enclose(const BinaryChild* children, int count, glm::vec3& lo, glm::vec3& hi, bool& finite) {
    lo = glm::vec3(kInfinity);
    hi = glm::vec3(-kInfinity);
    for (int i = 0; i < count; ++i) {
        lo = glm::min(lo, glm::min(children[i].lo, children[i].hi));
        hi = glm::max(hi, glm::max(children[i].lo, children[i].hi));
    }
    auto isFinite = [](const glm::vec3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    finite = count > 0 && isFinite(lo) && isFinite(hi);
}

WideBvh::Node emptyNode() {
    WideBvh::Node node;
    for (auto& row : node.planes) std::fill(std::begin(row), std::end(row), kInfinity);
    std::fill(std::begin(node.child), std::end(node.child), 0);
    node.usedLanes = 0;
    std::fill(std::begin(node.reserved), std::end(node.reserved), 0);
    return node;
}

}  // namespace

bool WideBvh::collapse(const unsigned char* records, size_t recordCount, size_t firstRecord,
                       const unsigned char* woop, size_t slotCount, float nodeCost, float packCost) {
    *this = WideBvh();
    BinaryRecords binary(records, recordCount, firstRecord, slotCount);
    if (!binary.check()) return false;
    const CollapsePlan plan(binary, nodeCost, packCost);

    struct Work {
        int32_t node;    // wide node to fill
        int32_t record;  // binary inner record it stands for
        int depth;
    };
    std::vector<Work> pending{{0, 0, 1}};
    nodes.push_back(emptyNode());
    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::vector<int32_t> slots;
    while (!pending.empty()) {
        const Work work = pending.back();
        pending.pop_back();
        stats.depth = std::max(stats.depth, work.depth);
        BinaryChild children[arity];
        const int count = plan.lanes(work.record, children);
        if (work.node == 0) enclose(children, count, boundsLo, boundsHi, boundsFinite);
        for (int lane = 0; lane < count; ++lane) {
            const BinaryChild& c = children[lane];
            setLaneBox(nodes[size_t(work.node)], lane, c.lo, c.hi);
            int32_t link;
            if (!plan.isLeaf(c)) {
                link = int32_t(nodes.size());
                nodes.push_back(emptyNode());
                pending.push_back({link, c.link, work.depth + 1});
            } else {
                ranges.clear();
                binary.collectRanges(c.link, ranges);
                slots.clear();
                for (const auto& [first, end] : ranges)
                    for (int32_t slot = first; slot < end; ++slot) slots.push_back(slot);
                link = addLeaf(slots.data(), slots.size(), c.lo, c.hi, work.depth + 1, woop);
            }
            nodes[size_t(work.node)].child[lane] = link;
        }
    }
    stats.nodes = int(nodes.size());
    stats.packs = int(packs.size());
    // Deeper than the walk's stack allows, or more packs than a link can name.
    if (stats.depth > maxDepth || packs.size() >= (size_t(1) << 27)) {
        *this = WideBvh();
        return false;
    }
    return true;
}

int32_t WideBvh::addLeaf(const int32_t* slots, size_t count, const glm::vec3& lo, const glm::vec3& hi, int depth,
                         const unsigned char* woop) {
    constexpr size_t laneSlots = size_t(maxLeafPacks) * packWidth;
    if (count <= laneSlots) {
        stats.leaves++;
        stats.depth = std::max(stats.depth, depth - 1);
        return addPacks(slots, count, woop);
    }
    // Too many slots for one lane: a node whose lanes share the box and the
    // slots between them.
    const int32_t index = int32_t(nodes.size());
    nodes.push_back(emptyNode());
    const size_t share = std::max(laneSlots, (count + arity - 1) / arity);
    int lane = 0;
    for (size_t first = 0; first < count; first += share, ++lane) {
        const int32_t link = addLeaf(slots + first, std::min(share, count - first), lo, hi, depth + 1, woop);
        setLaneBox(nodes[size_t(index)], lane, lo, hi);
        nodes[size_t(index)].child[lane] = link;
    }
    return index;
}

int32_t WideBvh::addPacks(const int32_t* slots, size_t count, const unsigned char* woop) {
    const int32_t firstPack = int32_t(packs.size());
    for (size_t i = 0; i < count; ++i) {
        const size_t lane = i % packWidth;
        if (lane == 0) {
            packs.emplace_back();
            std::memset(packs.back().rows, 0, sizeof packs.back().rows);
            laneSlots.insert(laneSlots.end(), packWidth, -1);
        }
        float row[12];
        std::memcpy(row, woop + size_t(slots[i]) * sizeof(WoopTriangleRecord), sizeof row);
        for (int k = 0; k < 12; ++k) packs.back().rows[k][lane] = row[k];
        laneSlots[laneSlots.size() - packWidth + lane] = slots[i];
        stats.usedLanes++;
    }
    return leafChild(firstPack, int(packs.size()) - firstPack);
}

namespace {

// The walks intersect() and intersectMany() run: the machine's best unless a
// test or benchmark chose another.
struct ChosenWalks {
    WideBvhWalk::InstructionSet set;
    WideBvhWalk::Function one;
    WideBvhWalk::BatchFunction many;

    explicit ChosenWalks(WideBvhWalk::InstructionSet s)
        : set(s), one(WideBvhWalk::function(s)), many(WideBvhWalk::batchFunction(s)) {}
};

ChosenWalks& chosenWalks() {
    static ChosenWalks walks(WideBvhWalk::best());
    return walks;
}

}  // namespace

void WideBvh::useWalk(WideBvhWalk::InstructionSet set) {
    chosenWalks() = ChosenWalks(WideBvhWalk::supported(set) ? set : WideBvhWalk::InstructionSet::Portable);
}

WideBvhWalk::InstructionSet WideBvh::walkInUse() { return chosenWalks().set; }

void WideBvh::intersect(const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) const {
    chosenWalks().one(*this, ray, hit);
}

void WideBvh::intersectMany(const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits, int count) const {
    chosenWalks().many(*this, rays, hits, count);
}
