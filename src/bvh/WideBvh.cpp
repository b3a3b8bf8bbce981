#include "bvh/WideBvh.h"

#include <algorithm>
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

    float halfArea() const
    {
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
        : base(records + first * SerialisedBvhRecordBytes), count(first < count ? count - first : 0),
          slotCount(slotCount)
    {
    }

    static constexpr size_t SerialisedBvhRecordBytes = sizeof(BvhNodeRecord);

    BvhNodeRecord record(int32_t index) const
    {
        BvhNodeRecord r;
        std::memcpy(&r, base + size_t(index) * sizeof r, sizeof r);
        return r;
    }

    // The two children of inner record `index`. A box stored with min above
    // max is read as the box between the two values, as the slab test does.
    void children(int32_t index, BinaryChild out[2]) const
    {
        const BvhNodeRecord r = record(index);
        out[0] = makeChild(r.child0, {r.child0MinX, r.child0MinY, r.child0MinZ}, {r.child0MaxX, r.child0MaxY, r.child0MaxZ});
        out[1] = makeChild(r.child1, {r.child1MinX, r.child1MinY, r.child1MinZ}, {r.child1MaxX, r.child1MaxY, r.child1MaxZ});
    }

    // The slot range of leaf record `index`: [first, end).
    void leafRange(int32_t index, int32_t& first, int32_t& end) const
    {
        const BvhNodeRecord r = record(index);
        first = r.child0;
        end = r.child1;
    }

    // Checks the tree from record 0 and counts each subtree's slots. False
    // when a link leaves the array, a record is reached twice or a leaf
    // range leaves the slots.
    bool check()
    {
        if (count == 0)
            return false;
        subtreeSlots.assign(count, -1);
        std::vector<int32_t> order{0}, pending{0};
        subtreeSlots[0] = 0;
        while (!pending.empty()) {
            const int32_t index = pending.back();
            pending.pop_back();
            const BvhNodeRecord r = record(index);
            for (int32_t link : {r.child0, r.child1}) {
                const int64_t child = link < 0 ? ~int64_t(link) : int64_t(link);
                if (child < 1 || child >= int64_t(count) || subtreeSlots[size_t(child)] != -1)
                    return false;
                if (link < 0) {
                    int32_t first, end;
                    leafRange(int32_t(child), first, end);
                    if (first < 0 || first > end || size_t(end) > slotCount)
                        return false;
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

    // Appends the slot ranges of every leaf below `link`, child 0's first.
    void collectRanges(int32_t link, std::vector<std::pair<int32_t, int32_t>>& ranges) const
    {
        std::vector<int32_t> pending{link};
        while (!pending.empty()) {
            const int32_t next = pending.back();
            pending.pop_back();
            if (next < 0) {
                int32_t first, end;
                leafRange(~next, first, end);
                if (end > first)
                    ranges.push_back({first, end});
                continue;
            }
            const BvhNodeRecord r = record(next);
            pending.push_back(r.child1);
            pending.push_back(r.child0);
        }
    }

private:
    static BinaryChild makeChild(int32_t link, const glm::vec3& a, const glm::vec3& b)
    {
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
};

// The children of one wide node: the binary node's two, then, while there is
// room, the inner child with the largest surface replaced by its two. Empty
// subtrees take no lane; small ones stay whole and become leaves.
int gatherChildren(const BinaryRecords& binary, int32_t index, int mergeLimit, BinaryChild out[WideBvh::arity])
{
    BinaryChild pair[2];
    binary.children(index, pair);
    int count = 0;
    for (const BinaryChild& c : pair)
        if (binary.slotsBelow(c.link) > 0)
            out[count++] = c;
    while (count < WideBvh::arity) {
        int widest = -1;
        for (int i = 0; i < count; ++i) {
            const bool splittable = out[i].link >= 0 && binary.slotsBelow(out[i].link) > mergeLimit;
            if (splittable && (widest < 0 || out[i].halfArea() > out[widest].halfArea()))
                widest = i;
        }
        if (widest < 0)
            break;
        binary.children(out[widest].link, pair);
        int placed = 0;
        for (const BinaryChild& c : pair) {
            if (binary.slotsBelow(c.link) == 0)
                continue;
            if (placed++ == 0)
                out[widest] = c;
            else
                out[count++] = c;
        }
        if (placed == 0)
            out[widest] = out[--count];
    }
    return count;
}

void setLaneBox(WideBvh::Node& node, int lane, const glm::vec3& lo, const glm::vec3& hi)
{
    for (int axis = 0; axis < 3; ++axis) {
        node.planes[2 * axis][lane] = lo[axis];
        node.planes[2 * axis + 1][lane] = hi[axis];
    }
}

WideBvh::Node emptyNode()
{
    WideBvh::Node node;
    for (auto& row : node.planes)
        std::fill(std::begin(row), std::end(row), kInfinity);
    std::fill(std::begin(node.child), std::end(node.child), 0);
    std::fill(std::begin(node.reserved), std::end(node.reserved), 0);
    return node;
}

}  // namespace

bool WideBvh::collapse(const unsigned char* records, size_t recordCount, size_t firstRecord,
                       const unsigned char* woop, size_t slotCount, int mergeLimit)
{
    *this = WideBvh();
    BinaryRecords binary(records, recordCount, firstRecord, slotCount);
    if (!binary.check())
        return false;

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
        const int count = gatherChildren(binary, work.record, mergeLimit, children);
        for (int lane = 0; lane < count; ++lane) {
            const BinaryChild& c = children[lane];
            setLaneBox(nodes[size_t(work.node)], lane, c.lo, c.hi);
            int32_t link;
            if (c.link >= 0 && binary.slotsBelow(c.link) > mergeLimit) {
                link = int32_t(nodes.size());
                nodes.push_back(emptyNode());
                pending.push_back({link, c.link, work.depth + 1});
            } else {
                ranges.clear();
                binary.collectRanges(c.link, ranges);
                slots.clear();
                for (const auto& [first, end] : ranges)
                    for (int32_t slot = first; slot < end; ++slot)
                        slots.push_back(slot);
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
                         const unsigned char* woop)
{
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

int32_t WideBvh::addPacks(const int32_t* slots, size_t count, const unsigned char* woop)
{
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
        for (int k = 0; k < 12; ++k)
            packs.back().rows[k][lane] = row[k];
        laneSlots[laneSlots.size() - packWidth + lane] = slots[i];
        stats.usedLanes++;
    }
    return leafChild(firstPack, int(packs.size()) - firstPack);
}

void WideBvh::intersect(const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) const
{
    static const WideBvhWalk::Function walk = WideBvhWalk::function(WideBvhWalk::best());
    walk(*this, ray, hit);
}
