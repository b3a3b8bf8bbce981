/*
 * Joins the arrays of the holders into one set for the scene, with one top-level node per holder.
 * build() takes the lengths reached so far as the next piece's slot, triangle and vertex offsets,
 * then appends that piece. Afterwards updateSceneAccelerationNodes refreshes the matrices, and
 * releaseUploadedArrays drops the large arrays but keeps the nodes.
 */
#include "bvh/SerialisedSceneAccelerationStructure.h"

#include <cassert>

#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleBvhHolder.h"
#include "bvh/TriangleSoup.h"

SerialisedSceneAccelerationStructure::SerialisedSceneAccelerationStructure(SceneAccelerationStructure* structure_)
    : structure(structure_) {}

SerialisedSceneAccelerationStructure::~SerialisedSceneAccelerationStructure() { delete structure; }

void SerialisedSceneAccelerationStructure::build() {
    structure->updateStructure();
    for (TriangleBvhHolder* holder : structure->holders) {
        assert(holder->bvh && holder->soup && "build() needs every holder's geometry");
        const unsigned slots = unsigned(triIndex.size() / 4);
        const unsigned triangles = unsigned(vertexIndices.size());
        const int vertices = int(normals.size());

        SceneAccelerationNode node;
        node.worldToObject = holder->inverseModelMatrix;
        // Counted in units of 16 bytes, so one 64-byte record is 4 units and a 4096-byte block is
        // 256.
        node.nodeOffset = int32_t(nodes.size() / 16);

        // Slot and triangle numbers become global; node indices stay local.
        SerialisedBVH& bvh = *holder->bvh;
        // Must come before the appends, which copy the renumbered arrays.
        bvh.rebuildWithOffsets(slots, triangles);
        sceneAccelerationNodes.push_back(node);
        append(nodes, bvh.nodes);
        append(triWoop, bvh.triWoop);
        append(triIndex, bvh.triIndex);

        const TriangleSoup& soup = *holder->soup;
        for (const glm::ivec3& triangle : soup.vertexIndices) vertexIndices.push_back(triangle + vertices);
        append(normals, soup.normals);
        append(texCoords, soup.texCoords);
        append(triangleMaterials, soup.triangleMaterials);
    }
}

void SerialisedSceneAccelerationStructure::updateSceneAccelerationNodes() {
    structure->updateStructure();
    // Nodes and holders match by position, so the holders must keep the order they had in build().
    for (size_t i = 0; i < structure->holders.size() && i < sceneAccelerationNodes.size(); ++i)
        sceneAccelerationNodes[i].worldToObject = structure->holders[i]->inverseModelMatrix;
}

namespace {

template <class T>
void release(std::vector<T>& array) {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<T>().swap(array);
}

}  // namespace

void SerialisedSceneAccelerationStructure::releaseUploadedArrays() {
    if (structure) {
        for (TriangleBvhHolder* holder : structure->holders) holder->releaseGeometry();
    }
    release(nodes);
    release(triWoop);
    release(triIndex);
    release(vertexIndices);
    release(normals);
    release(texCoords);
    release(triangleMaterials);
}
