/*
 * Runs the split builder over the soup, then walks the finished tree from the root to add up its
 * SAH cost. That walk also stores the probability of each node, so it runs even when neither
 * prints nor statistics are wanted. The counts in the statistics each take a further walk.
 */
#include "bvh/BVH.h"

#include <cstdio>

#include "bvh/SplitBVHBuilder.h"
#include "bvh/TriangleSoup.h"

namespace FW {

BVH::BVH(const TriangleSoup* scene_, const Platform& platform_) : scene(scene_), platform(platform_) {}

BVH::~BVH() { delete root; }

void BVH::build(const BuildParams& params) {
    if (params.enablePrints)
        std::printf("BVH builder: %lu tris, %lu vertices\n", (unsigned long)scene->vertexIndices.size(),
                    (unsigned long)scene->positions.size());

    delete root;
    // Leaf ranges index this list, so the entries of an earlier tree must go together with its
    // nodes.
    triangleIndices.clear();
    root = SplitBVHBuilder(*this, params).run();

    if (params.enablePrints)
        std::printf("BVH: Scene bounds: (%.1f,%.1f,%.1f) - (%.1f,%.1f,%.1f)\n", root->bounds.min.x,
                    root->bounds.min.y, root->bounds.min.z, root->bounds.max.x, root->bounds.max.y,
                    root->bounds.max.z);

    float sah = 0.0f;
    // The walk only adds to sah, hence the zero start.
    root->computeSubtreeProbabilities(platform, 1.0f, sah);
    if (params.enablePrints) {
        std::printf("top-down sah: %.2f\n", sah);
        std::fflush(stdout);
    }

    if (params.statistics) {
        BuildStatistics& stats = *params.statistics;
        stats.sahCost = sah;
        stats.branchingFactor = 2;
        stats.numInnerNodes = root->getSubtreeSize(InnerNodeCount);
        stats.numLeafNodes = root->getSubtreeSize(LeafNodeCount);
        stats.numTris = root->getSubtreeSize(TriangleCount);
        stats.numChildNodes = root->getSubtreeSize(ChildNodeCount);
    }
}

}  // namespace FW
