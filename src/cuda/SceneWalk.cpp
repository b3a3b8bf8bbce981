/*
 * Routes nearest-hit walks of an uploaded hierarchy to a wide tree derived from it, or to the
 * serialised node records when no tree can be used. Derivation fills one shared set of trees and
 * notes which arrays were bound. Every later query compares that note with the current bindings
 * first, so derivation has to follow binding.
 */
#include "cuda/SceneWalk.h"

#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/WideBvhScene.h"
#include "cuda/CommonDefs.h"

using namespace device;

namespace {

// The derived trees and the arrays they were derived from: a tree is used
// only while those same arrays are bound.
struct DerivedHierarchies {
    WideBvhScene trees;
    const unsigned char* nodes = nullptr;
    int nodeTexels = 0;
    const float4* woop = nullptr;

    // Compares addresses and the node width, not contents: arrays rewritten in place still match,
    // so new data needs a new derivation.
    bool current() const {
        return t_nodesA.bound.base == nodes && t_nodesA.bound.width == nodeTexels && gd_trisA == woop;
    }
    // The trees stand for the records bound now.
    void rememberBoundRecords() {
        nodes = t_nodesA.bound.base;
        nodeTexels = t_nodesA.bound.width;
        woop = gd_trisA;
    }
};

DerivedHierarchies derived;

void walkRecords(int32_t nodeOffset, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) {
    const TextureReference<float4>& nodes = t_nodesA;
    const float4* woop = gd_trisA;
    auto fetchNode = [&](int texel) {
        // Only node texels are shifted by nodeOffset; triangle slots index the whole gd_trisA
        // array.
        const float4 v = tex1Dfetch(nodes, nodeOffset + texel);
        return glm::vec4(v.x, v.y, v.z, v.w);
    };
    auto fetchWoop = [woop](int32_t slot, int row) {
        // Four rows per slot: slot 3, row 2 is element 14.
        const float4& v = woop[4 * size_t(slot) + size_t(row)];
        return glm::vec4(v.x, v.y, v.z, v.w);
    };
    BvhTraversal::traverse(ray, fetchNode, fetchWoop, hit);
}

}  // namespace

void deriveUploadedHierarchies(const SerialisedSceneAccelerationStructure* scene) {
    derived.trees.clear();
    // Nothing to derive from when the upload failed: the records walk then
    // reads what is bound, as it always did.
    if (scene && t_nodesA.bound.base && gd_trisA)
        derived.trees.derive(scene->nodes, scene->triWoop, scene->sceneAccelerationNodes);
    // Runs even when nothing was derived; the tree set is then empty, each lookup fails and walks
    // fall back to the records.
    derived.rememberBoundRecords();
}

bool everyUploadedHierarchyDerived(const SerialisedSceneAccelerationStructure* scene) {
    if (!scene || !derived.current()) return false;
    // A scene without top-level nodes passes, provided the bindings match.
    for (const SceneAccelerationNode& node : scene->sceneAccelerationNodes)
        if (!derived.trees.find(node.nodeOffset)) return false;
    return true;
}

// Call after unbinding: the note then holds the empty bindings, which keeps current() true. It
// does not check that the trees belong to whatever is bound at that moment.
void keepDerivedHierarchiesWithoutRecords() { derived.rememberBoundRecords(); }

void walkUploadedHierarchy(int32_t nodeOffset, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) {
    if (derived.current()) {
        if (const WideBvh* tree = derived.trees.find(nodeOffset)) {
            tree->intersect(ray, hit);
            return;
        }
    }
    walkRecords(nodeOffset, ray, hit);
}

void walkUploadedHierarchyMany(int32_t nodeOffset, const BvhTraversal::Ray* rays, BvhTraversal::Hit* hits,
                               int count) {
    if (derived.current()) {
        if (const WideBvh* tree = derived.trees.find(nodeOffset)) {
            tree->intersectMany(rays, hits, count);
            return;
        }
    }
    for (int i = 0; i < count; ++i) walkRecords(nodeOffset, rays[i], hits[i]);
}

bool uploadedHierarchyBounds(int32_t nodeOffset, glm::vec3& lo, glm::vec3& hi) {
    if (!derived.current()) return false;
    const WideBvh* tree = derived.trees.find(nodeOffset);
    // The box counts only if this returns true.
    return tree && tree->bounds(lo, hi);
}
