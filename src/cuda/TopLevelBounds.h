#pragma once
// World-space boxes around the hierarchies of the top-level nodes under their
// current matrices. A ray that misses a node's box, or meets it only beyond
// the nearest hit so far, cannot hit that node's geometry, so the tracer
// skips the node without transforming the ray or walking its tree. Hits are
// the same with or without the boxes: each box is padded for rounding, and a
// node whose box is unknown is always walked.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct SceneAccelerationNode;

class TopLevelBounds {
public:
    // Boxes for the `count` nodes of `nodes` from the hierarchy bounds of the
    // walk and each node's matrix. Reuses its storage.
    void build(const SceneAccelerationNode* nodes, uint32_t count);

    // False only when the ray from `origin` (with the clamped reciprocals of
    // its direction) cannot meet node `node`'s geometry at a distance below
    // `hitT`.
    bool mayHit(uint32_t node, const glm::vec3& origin, const glm::vec3& inverseDirection, float hitT) const {
        if (node >= boxes.size()) return true;
        const Box& box = boxes[node];
        if (box.unbounded) return true;
        const glm::vec3 t0 = (box.lo - origin) * inverseDirection;
        const glm::vec3 t1 = (box.hi - origin) * inverseDirection;
        const glm::vec3 nearT = glm::min(t0, t1), farT = glm::max(t0, t1);
        const float entry = glm::max(glm::max(nearT.x, nearT.y), glm::max(nearT.z, 0.0f));
        const float exit = glm::min(glm::min(farT.x, farT.y), farT.z);
        return entry <= exit && entry <= hitT * kReach;
    }

    // A wave of rays plane by plane: origins, clamped reciprocal directions
    // and nearest hits so far. Each array holds `count` rays rounded up to a
    // multiple of eight (what lies past `count` is read but never reported).
    struct RayPlanes {
        const float *originX, *originY, *originZ;
        const float *inverseX, *inverseY, *inverseZ;
        const float* hitT;
        int count;
    };

    // The rays of `rays` for which mayHit(node, ...) holds, their indices in
    // order into `members`; returns how many. Eight rays at a time with the
    // same arithmetic while the walks run their AVX2 form (WideBvh::useWalk).
    int raysThatMayHit(uint32_t node, const RayPlanes& rays, int16_t* members) const;

    // True when node `node`'s matrix is exactly the identity: its object-space
    // rays are the world-space ones.
    bool identityMatrix(uint32_t node) const { return node < boxes.size() && boxes[node].identity; }

    // The padded world box of node `node`; false when it is unknown.
    bool box(uint32_t node, glm::vec3& lo, glm::vec3& hi) const {
        if (node >= boxes.size() || boxes[node].unbounded) return false;
        lo = boxes[node].lo;
        hi = boxes[node].hi;
        return true;
    }

    // Sets the box of node `node` directly (tests); `build` replaces it.
    void setBox(uint32_t node, const glm::vec3& lo, const glm::vec3& hi);

private:
    // A box is entered this little beyond the nearest hit so far.
    static constexpr float kReach = 1.0f + 1.0f / 4096.0f;

    struct Box {
        glm::vec3 lo{0.0f}, hi{0.0f};
        bool unbounded = true;
        bool identity = false;
    };
    std::vector<Box> boxes;
};
