#pragma once
// The wide trees of every hierarchy of a two-level scene, found by where the
// hierarchy's records start in the concatenated node array (its top-level
// node's nodeOffset). Derived once from the arrays the scene uploads.
#include <cstdint>
#include <vector>

#include "bvh/SceneAccelerationNode.h"
#include "bvh/WideBvh.h"

class WideBvhScene {
public:
    // One tree per distinct nodeOffset of `sceneNodes`, collapsed from the
    // concatenated node records and Woop records. A hierarchy whose records
    // are malformed gets no tree, and find() answers null for it.
    void derive(const std::vector<unsigned char>& nodes, const std::vector<unsigned char>& triWoop,
                const std::vector<SceneAccelerationNode>& sceneNodes);
    void clear();

    // The tree whose record 0 is texel `nodeOffset` of the node array, or null.
    const WideBvh* find(int32_t nodeOffset) const {
        if (nodeOffset < 0 || nodeOffset % texelsPerPage != 0) return nullptr;
        const size_t page = size_t(nodeOffset / texelsPerPage);
        if (page >= treeOfPage.size() || treeOfPage[page] < 0) return nullptr;
        return &trees[size_t(treeOfPage[page])];
    }

    size_t treeCount() const { return trees.size(); }

private:
    // Every hierarchy's records start on a 4096-byte boundary (256 texels).
    static constexpr int32_t texelsPerPage = 256;

    std::vector<WideBvh> trees;
    std::vector<int32_t> treeOfPage;  // index into trees, or -1
};
