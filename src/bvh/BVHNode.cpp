/*
 * Recursive walks over the node tree for counting, for the SAH cost and for deletion. Each goes as
 * deep as the tree does.
 */
#include "bvh/BVHNode.h"

#include "bvh/Platform.h"

namespace FW {

int BVHNode::countOfThisNode(BvhStat stat) const {
    switch (stat) {
    case InnerNodeCount: return isLeaf() ? 0 : 1;
    case LeafNodeCount: return isLeaf() ? 1 : 0;
    case TriangleCount: return isLeaf() ? getNumTriangles() : 0;
    case ChildNodeCount: return getNumChildNodes();
    case NodeCount:
    default: return 1;
    }
}

int BVHNode::getSubtreeSize(BvhStat stat) const {
    int count = countOfThisNode(stat);
    for (int i = 0; i < getNumChildNodes(); ++i) count += getChildNode(i)->getSubtreeSize(stat);
    return count;
}

void BVHNode::computeSubtreeProbabilities(const Platform& platform, float nodeProbability, float& sah) {
    // Only one cost term counts per node: leaves have no children, inner nodes no triangles.
    sah += nodeProbability * platform.cost(getNumChildNodes(), getNumTriangles());
    probability = nodeProbability;
    float area = bounds.area();
    for (int i = 0; i < getNumChildNodes(); ++i) {
        BVHNode* child = getChildNode(i);
        child->parentProbability = nodeProbability;
        // A parent at 0.5 with area 10 gives a child of area 4 the value 0.5 * 4 / 10 = 0.2. A
        // flat child of area 0 gets 0, and the test then spares its own children a division by
        // that area.
        float childProbability = nodeProbability > 0.0f ? nodeProbability * child->bounds.area() / area : 0.0f;
        child->computeSubtreeProbabilities(platform, childProbability, sah);
    }
}

InnerNode::InnerNode(const AABB& nodeBounds, BVHNode* child0, BVHNode* child1) : BVHNode(nodeBounds) {
    children[0] = child0;
    children[1] = child1;
}

InnerNode::~InnerNode() {
    delete children[0];
    delete children[1];
}

}  // namespace FW
