#include "cuda/SceneWalk.h"

#include "cuda/CommonDefs.h"

using namespace device;

void walkUploadedHierarchy(int32_t nodeOffset, const BvhTraversal::Ray& ray, BvhTraversal::Hit& hit) {
    const TextureReference<float4>& nodes = t_nodesA;
    const float4* woop = gd_trisA;
    auto fetchNode = [&](int texel) {
        const float4 v = tex1Dfetch(nodes, nodeOffset + texel);
        return glm::vec4(v.x, v.y, v.z, v.w);
    };
    auto fetchWoop = [woop](int32_t slot, int row) {
        const float4& v = woop[4 * size_t(slot) + size_t(row)];
        return glm::vec4(v.x, v.y, v.z, v.w);
    };
    BvhTraversal::traverse(ray, fetchNode, fetchWoop, hit);
}
