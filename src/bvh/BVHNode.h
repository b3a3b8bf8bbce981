#pragma once
// Nodes of the CPU-side BVH: inner nodes with two children and leaves that
// own a range of the hierarchy's triangle-index list.
#include "bvh/AABB.h"

namespace FW {

class Platform;

// What getSubtreeSize counts per node.
enum BvhStat {
    NodeCount = 0,
    InnerNodeCount = 1,
    LeafNodeCount = 2,
    TriangleCount = 3,
    ChildNodeCount = 4,
};

class BVHNode {
public:
    BVHNode() = default;
    explicit BVHNode(const AABB& nodeBounds) : bounds(nodeBounds) {}
    virtual ~BVHNode() = default;
    BVHNode(const BVHNode&) = delete;
    BVHNode& operator=(const BVHNode&) = delete;

    virtual bool isLeaf() const = 0;
    virtual int getNumChildNodes() const = 0;
    virtual BVHNode* getChildNode(int i) const = 0;
    virtual int getNumTriangles() const { return 0; }

    // This node's count plus the counts of all its descendants.
    int getSubtreeSize(BvhStat stat) const;

    // Sets `probability` over the subtree (the root gets `nodeProbability`, a
    // child its parent's times the ratio of their surface areas) and adds the
    // subtree's SAH cost to `sah`.
    void computeSubtreeProbabilities(const Platform& platform, float nodeProbability, float& sah);

    AABB bounds;
    float probability = 1.0f;
    float parentProbability = 1.0f;

private:
    int countOfThisNode(BvhStat stat) const;
};

class InnerNode : public BVHNode {
public:
    InnerNode(const AABB& nodeBounds, BVHNode* child0, BVHNode* child1);
    ~InnerNode() override;

    bool isLeaf() const override { return false; }
    int getNumChildNodes() const override { return 2; }
    BVHNode* getChildNode(int i) const override { return children[i]; }

    // [0] holds the lower side of the split, [1] the upper side. Owned.
    BVHNode* children[2];
};

class LeafNode : public BVHNode {
public:
    LeafNode(const AABB& nodeBounds, int first, int end) : BVHNode(nodeBounds), lo(first), hi(end) {}

    bool isLeaf() const override { return true; }
    int getNumChildNodes() const override { return 0; }
    BVHNode* getChildNode(int) const override { return nullptr; }
    int getNumTriangles() const override { return hi - lo; }

    // The leaf lists triangleIndices[lo] .. triangleIndices[hi - 1].
    int lo;
    int hi;
};

}  // namespace FW
