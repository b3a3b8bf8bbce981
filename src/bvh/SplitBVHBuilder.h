#pragma once
// Top-down SAH builder with spatial splits: besides partitioning triangles
// into two groups it may cut triangles at a plane and list the pieces on both
// sides. All node references live on one stack; a node's references are its
// top `referenceCount` entries.
#include <chrono>
#include <vector>

#include "bvh/AABB.h"
#include "bvh/BVH.h"

namespace FW {

class SplitBVHBuilder {
public:
    SplitBVHBuilder(BVH& bvh, const BVH::BuildParams& params);
    SplitBVHBuilder(const SplitBVHBuilder&) = delete;
    SplitBVHBuilder& operator=(const SplitBVHBuilder&) = delete;

    // Builds the whole tree, fills the BVH's triangle-index list and returns the root.
    BVHNode* run();

    // Sort callbacks over the reference stack (`data` is the builder).
    static bool sortCompare(void* data, int idxA, int idxB);
    static void sortSwap(void* data, int idxA, int idxB);

private:
    struct Reference {
        int triangleIndex = 0;
        AABB bounds;
    };
    struct NodeSpec {
        int referenceCount = 0;
        AABB bounds;
    };
    struct ObjectSplit {
        float sah = FLT_MAX;
        int axis = 0;
        int leftCount = 0;
        AABB leftBounds;
        AABB rightBounds;
    };
    struct SpatialSplit {
        float sah = FLT_MAX;
        int axis = 0;
        float position = 0.0f;
    };
    struct SpatialBin {
        AABB bounds;
        int enter = 0;
        int exit = 0;
    };

    static constexpr int maxSpatialDepth = 48;
    static constexpr int numSpatialBins = 128;
    static constexpr long long progressIntervalNs = 1999999999LL;

    BVHNode* buildNode(NodeSpec spec, int level, float progressStart, float progressEnd);
    BVHNode* createLeaf(const NodeSpec& spec);

    ObjectSplit findObjectSplit(const NodeSpec& spec, float nodeSAH);
    void performObjectSplit(NodeSpec& left, NodeSpec& right, const NodeSpec& spec, const ObjectSplit& split);
    SpatialSplit findSpatialSplit(const NodeSpec& spec, float nodeSAH);
    void performSpatialSplit(NodeSpec& left, NodeSpec& right, const NodeSpec& spec, const SpatialSplit& split);
    void splitReference(Reference& left, Reference& right, const Reference& ref, int axis, float pos) const;
    void triangleVertices(int triangleIndex, glm::vec3 vertices[3]) const;

    void printProgressIfDue(float progress);
    void removeDegenerateReferences(NodeSpec& spec);
    void binReferences(const NodeSpec& spec, const glm::vec3& origin, const glm::vec3& binSize,
                       const glm::vec3& invBinSize);
    void sortNodeReferences(const NodeSpec& spec);
    bool lessOnSortAxis(int idxA, int idxB) const;
    float duplicatePercentage() const;

    BVH& bvh;
    const Platform& platform;
    const BVH::BuildParams& params;

    std::vector<Reference> referenceStack;
    float minOverlap = 0.0f;
    std::vector<AABB> rightBounds;  // right-to-left sweep results, sized once per run
    int sortDimension = -1;
    int referencesSortedOnAxis = -1;  // axis the node's references are in order on, or -1
    SpatialBin bins[3][numSpatialBins];
    std::chrono::steady_clock::time_point lastProgressPrint;
    int numDuplicates = 0;
};

}  // namespace FW
