#pragma once
// Axis-aligned bounding box used by the BVH builder and its serialisation.
#include <cfloat>
#include <glm/glm.hpp>

namespace FW {

class AABB {
public:
    AABB() = default;
    AABB(const glm::vec3& minCorner, const glm::vec3& maxCorner) : min(minCorner), max(maxCorner) {}

    // Component-wise grow by a point.
    void grow(const glm::vec3& point) {
        min = glm::min(min, point);
        max = glm::max(max, point);
    }
    // Grow by both corners of another box (an empty box changes nothing).
    void grow(const AABB& box) {
        min = glm::min(min, box.min);
        max = glm::max(max, box.max);
    }
    // Shrinks to the overlap with another box; may leave an invalid box.
    void intersect(const AABB& box) {
        min = glm::max(min, box.min);
        max = glm::min(max, box.max);
    }

    bool valid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
    glm::vec3 extent() const { return max - min; }

    // 2 (dx dy + dy dz + dz dx) for a valid box, 0 otherwise.
    float area() const {
        if (!valid()) return 0.0f;
        glm::vec3 d = extent();
        return (d.x * d.y + d.y * d.z + d.z * d.x) * 2.0f;
    }

    glm::vec3 min = glm::vec3(FLT_MAX);
    glm::vec3 max = glm::vec3(-FLT_MAX);
};

// Component `axis` (0, 1 or 2) of a vector, without glm's checked switch.
inline float axisValue(const glm::vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

inline void setAxisValue(glm::vec3& v, int axis, float value) {
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

inline AABB operator+(AABB a, const AABB& b) {
    a.grow(b);
    return a;
}

}  // namespace FW
