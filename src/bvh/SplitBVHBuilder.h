#pragma once
// Top-down SAH builder with spatial splits: besides partitioning triangles
// into two groups it may cut triangles at a plane and list the pieces on both
// sides. A node's references are the top `referenceCount` entries of a
// reference stack.
//
// Large nodes hand their right child to another thread of a small pool. The
// program runs nothing off the main thread but the compute runtime's workers,
// so the pool lives only inside run(): its threads start there and are
// joined before it returns. The result does not depend on the thread count:
// every subtree is built from the same references in the same order, and the
// leaves' triangle lists are put together in the serial order at the end.
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "bvh/AABB.h"
#include "bvh/BVH.h"

namespace FW {

class SplitBVHBuilder {
public:
    SplitBVHBuilder(BVH& bvh, const BVH::BuildParams& params);
    ~SplitBVHBuilder();
    SplitBVHBuilder(const SplitBVHBuilder&) = delete;
    SplitBVHBuilder& operator=(const SplitBVHBuilder&) = delete;

    // Builds the whole tree, fills the BVH's triangle-index list and returns the root.
    BVHNode* run();

    // Sort callbacks over one thread's reference stack (`data` is its Worker).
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
    // How many references start and end in a spatial bin; the bins' boxes
    // live beside them in the worker.
    struct SpatialBin {
        int enter = 0;
        int exit = 0;
    };
    struct Worker;    // one thread's reference stack and scratch arrays
    struct NodeTask;  // a subtree handed to whichever thread is free
    class TaskQueue;

    static constexpr int maxSpatialDepth = 48;
    static constexpr int numSpatialBins = 128;
    static constexpr long long progressIntervalNs = 999999999LL;  // at most one line a second
    static constexpr int radixSortMinCount = 256;
    // Soup coordinates up to this size keep every box centre and split piece
    // finite, so the sort order of a node's references is unique.
    static constexpr float maxFastPathCoordinate = 1.0e37f;

    void buildRootReferences(Worker& worker, NodeSpec& rootSpec);
    void runTask(Worker& worker, NodeTask& task);
    void workerLoop(Worker& worker);
    // The node's references lie on top of the worker's stack, sorted on
    // `sortedAxis` when that is 0, 1 or 2.
    BVHNode* buildNode(Worker& worker, NodeSpec spec, int level, int sortedAxis, float progressStart,
                       float progressEnd);
    BVHNode* createLeaf(Worker& worker, const NodeSpec& spec);
    BVHNode* splitNode(Worker& worker, const NodeSpec& spec, const NodeSpec& left, const NodeSpec& right,
                       int childOrder, int level, float progressStart, float progressEnd);

    ObjectSplit findObjectSplit(Worker& worker, const NodeSpec& spec, float nodeSAH);
    void performObjectSplit(Worker& worker, NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                            const ObjectSplit& split);
    SpatialSplit findSpatialSplit(Worker& worker, const NodeSpec& spec, float nodeSAH);
    void performSpatialSplit(Worker& worker, NodeSpec& left, NodeSpec& right, const NodeSpec& spec,
                             const SpatialSplit& split);
    void splitReference(Reference& left, Reference& right, const Reference& ref, int axis, float pos) const;
    void triangleVertices(int triangleIndex, glm::vec3 vertices[3]) const;

    void printProgressIfDue(const Worker& worker, float progress);
    void removeDegenerateReferences(Worker& worker, NodeSpec& spec) const;
    void binReferences(Worker& worker, const Reference* refs, int count, const glm::vec3& origin,
                       const glm::vec3& binSize, const glm::vec3& invBinSize) const;
    const Reference* sortedOnAxis(Worker& worker, const NodeSpec& spec, int axis) const;
    void arrangeOnAxis(Worker& worker, const NodeSpec& spec, int axis) const;
    float duplicatePercentage() const;

    void startThreads(int count);
    void joinThreads();
    std::vector<int> triangleIndicesInLeafOrder(BVHNode* root) const;

    BVH& bvh;
    const Platform& platform;
    const BVH::BuildParams& params;

    float minOverlap = 0.0f;
    // The soup's triangles as three positions each, side by side: binning
    // reads them for most references, in no order the soup's arrays favour.
    std::vector<glm::vec3> triangleCorners;
    // False when the soup has coordinates beyond maxFastPathCoordinate or NaN:
    // then every node sorts its references in place as they come, since ties
    // of NaN centres make the order depend on the previous one.
    bool uniqueSortOrder = true;
    std::chrono::steady_clock::time_point lastProgressPrint;  // touched by the calling thread only
    std::atomic<int> numDuplicates{0};

    std::unique_ptr<TaskQueue> queue;
    std::vector<std::unique_ptr<Worker>> workers;  // [0] is the calling thread
    std::vector<std::unique_ptr<NodeTask>>
        tasks;  // the root's and every handed-out subtree; grows under the queue's lock
};

}  // namespace FW
