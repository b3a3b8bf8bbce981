#pragma once
// The CPU-side bounding volume hierarchy of one triangle soup, built by the
// spatial-split SAH builder: a binary node tree plus the list of triangle
// indices its leaves point into.
#include <vector>

#include "bvh/BVHNode.h"
#include "bvh/Platform.h"

class TriangleSoup;

namespace FW {

class BVH {
public:
    // Deepest level the builder makes: a node at this level is always a leaf.
    static constexpr int maxDepth = 64;

    struct BuildStatistics {
        float sahCost = 0.0f;
        int branchingFactor = 2;
        int numInnerNodes = 0;
        int numLeafNodes = 0;
        int numChildNodes = 0;
        int numTris = 0;
    };

    struct BuildParams {
        BuildStatistics* statistics = nullptr;
        bool enablePrints = true;
        float splitAlpha = 1.0e-5f;  // spatial splits where children overlap this share of the root's area
        // Threads that build subtrees: 0 for one per core, 1 for the calling
        // thread alone. The tree and its triangle list do not depend on it.
        int threads = 0;
        // Nodes with at least this many references hand their right child to
        // another thread.
        int parallelSubtreeSize = 2048;
    };

    BVH(const TriangleSoup* scene, const Platform& platform);
    ~BVH();
    BVH(const BVH&) = delete;
    BVH& operator=(const BVH&) = delete;

    // Builds the tree once; `root` and `triangleIndices` are valid afterwards.
    void build(const BuildParams& params);

    const TriangleSoup* scene;  // not owned; must outlive the BVH
    Platform platform;
    BuildParams defaultBuildParams;
    BVHNode* root = nullptr;           // owned
    std::vector<int> triangleIndices;  // soup triangles in leaf order; leaf ranges index into it
};

}  // namespace FW
