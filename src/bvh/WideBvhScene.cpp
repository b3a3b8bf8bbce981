/*
 * Collapses every distinct hierarchy of the concatenated arrays at most once and indexes the trees
 * by the 256-texel page on which their records start, so scene nodes that share a nodeOffset share
 * one tree.
 */
#include "bvh/WideBvhScene.h"

#include "bvh/SerialisedBVH.h"

void WideBvhScene::derive(const std::vector<unsigned char>& nodes, const std::vector<unsigned char>& triWoop,
                          const std::vector<SceneAccelerationNode>& sceneNodes) {
    clear();
    const size_t pages = nodes.size() / (texelsPerPage * 16);
    treeOfPage.assign(pages, -1);
    const size_t records = nodes.size() / SerialisedBVH::nodeRecordBytes;
    const size_t slots = triWoop.size() / SerialisedBVH::woopRecordBytes;
    for (const SceneAccelerationNode& sceneNode : sceneNodes) {
        if (sceneNode.nodeOffset < 0 || sceneNode.nodeOffset % texelsPerPage != 0) continue;
        const size_t page = size_t(sceneNode.nodeOffset / texelsPerPage);
        if (page >= pages || treeOfPage[page] >= 0) continue;
        WideBvh tree;
        // Offsets count 16-byte texels and a record spans four, so nodeOffset 512 is page 2 and
        // record 128.
        if (!tree.collapse(nodes.data(), records, size_t(sceneNode.nodeOffset) / 4, triWoop.data(), slots))
            continue;
        treeOfPage[page] = int32_t(trees.size());
        trees.push_back(std::move(tree));
    }
}

void WideBvhScene::clear() {
    trees.clear();
    treeOfPage.clear();
}
