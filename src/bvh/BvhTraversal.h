#pragma once
// Nearest-hit traversal of one serialised hierarchy (node layout 0) as the
// ray tracer walks it: slab tests on the two child boxes of each inner
// record, a short stack of deferred children, and Woop tests on the leaves'
// global slots. Node and triangle texels come through fetch callables, so the
// same code runs over texture fetches on the device and plain arrays in tests.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/glm.hpp>

#include "bvh/BVH.h"

namespace BvhTraversal {

// Bottom entry of the traversal stack; ends the walk when popped.
constexpr int32_t sentinel = 0x76543210;
// One deferred child per inner level (the builder makes at most 64 levels,
// leaves on the last) plus the sentinel.
constexpr int stackSize = FW::BVH::maxDepth + 1;
// Direction components at most this small are replaced by it before the
// reciprocal is taken.
constexpr float minDirectionComponent = 8.27180613e-25f;  // 2^-80
constexpr float minHitDistance = 1.0e-5f;

// The ray in a hierarchy's own space.
struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 inverseDirection{0.0f};
    float tmin = minHitDistance;
};

struct Hit {
    float t = 1.0e9f;
    int32_t slot = -1;
    float a = 0.0f;  // weight of the triangle's first vertex
    float b = 0.0f;  // weight of the second
};

// What one walk did, for tests and benchmarks.
struct Counters {
    int64_t innerNodeVisits = 0;
    int64_t triangleTests = 0;
    int maxStackEntries = 1;  // the sentinel included
};

inline float reciprocalOfClamped(float d) {
    if (std::fabs(d) <= minDirectionComponent) d = std::copysign(minDirectionComponent, d);
    return 1.0f / d;
}

// The object-space ray of a world-space one: origin through the full matrix,
// direction through its 3x3 part, not normalised.
inline Ray makeObjectRay(const glm::mat4& worldToObject, const glm::vec3& origin, const glm::vec3& direction) {
    Ray ray;
    ray.origin = glm::vec3(worldToObject * glm::vec4(origin, 1.0f));
    const glm::vec3 d = glm::mat3(worldToObject) * direction;
    ray.inverseDirection = glm::vec3(reciprocalOfClamped(d.x), reciprocalOfClamped(d.y), reciprocalOfClamped(d.z));
    return ray;
}

inline int32_t texelInt(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// True when the ray meets the box within [tmin, hitT]; `entry` is where it
// enters. Each axis's two slab distances are ordered, as the box may be
// crossed in either direction.
inline bool slabTest(const Ray& ray, const glm::vec3& boxMin, const glm::vec3& boxMax, float hitT, float& entry) {
    const glm::vec3 originTimesInverse = ray.origin * ray.inverseDirection;
    const glm::vec3 lo = boxMin * ray.inverseDirection - originTimesInverse;
    const glm::vec3 hi = boxMax * ray.inverseDirection - originTimesInverse;
    const glm::vec3 nearT = glm::min(lo, hi);
    const glm::vec3 farT = glm::max(lo, hi);
    entry = glm::max(glm::max(nearT.x, nearT.y), glm::max(nearT.z, ray.tmin));
    const float exit = glm::min(glm::min(farT.x, farT.y), glm::min(farT.z, hitT));
    return exit >= entry;
}

// Tests the Woop triangle of `slot`; on a nearer hit updates `hit`.
template <class FetchWoop>
inline void intersectSlot(const Ray& ray, const glm::vec3& direction, int32_t slot, FetchWoop& fetchWoop,
                          Hit& hit) {
    const glm::vec4 w0 = fetchWoop(slot, 0);
    const float t = (w0.w - glm::dot(ray.origin, glm::vec3(w0))) / glm::dot(direction, glm::vec3(w0));
    if (!(t > ray.tmin && t < hit.t)) return;
    const glm::vec4 w1 = fetchWoop(slot, 1);
    const float a = w1.w + glm::dot(ray.origin, glm::vec3(w1)) + t * glm::dot(direction, glm::vec3(w1));
    if (!(a >= 0.0f)) return;
    const glm::vec4 w2 = fetchWoop(slot, 2);
    const float b = w2.w + glm::dot(ray.origin, glm::vec3(w2)) + t * glm::dot(direction, glm::vec3(w2));
    if (b >= 0.0f && a + b <= 1.0f) {
        hit.t = t;
        hit.slot = slot;
        hit.a = a;
        hit.b = b;
    }
}

// Walks one hierarchy from record 0, keeping `hit` from earlier hierarchies
// so only nearer hits count. fetchNode(texel) returns texel `texel` of this
// hierarchy's records (record j is texels 4j .. 4j+3); fetchWoop(slot, k)
// returns row k of the Woop record of global slot `slot`.
template <class FetchNode, class FetchWoop>
void traverse(const Ray& ray, FetchNode fetchNode, FetchWoop fetchWoop, Hit& hit, Counters* counters = nullptr) {
    const glm::vec3 direction = 1.0f / ray.inverseDirection;
    int32_t stack[stackSize];
    int top = 0;
    stack[0] = sentinel;
    int32_t node = 0;
    int32_t slot = 0, slotEnd = 0;  // pending leaf slots

    while (node != sentinel || slot < slotEnd) {
        while (node >= 0 && node != sentinel) {
            if (counters) counters->innerNodeVisits++;
            const glm::vec4 t0 = fetchNode(4 * node + 0);
            const glm::vec4 t1 = fetchNode(4 * node + 1);
            const glm::vec4 t2 = fetchNode(4 * node + 2);
            const glm::vec4 t3 = fetchNode(4 * node + 3);
            float entry0, entry1;
            const bool hit0 =
                slabTest(ray, glm::vec3(t0.x, t0.z, t2.x), glm::vec3(t0.y, t0.w, t2.y), hit.t, entry0);
            const bool hit1 =
                slabTest(ray, glm::vec3(t1.x, t1.z, t2.z), glm::vec3(t1.y, t1.w, t2.w), hit.t, entry1);
            const int32_t child0 = texelInt(t3.x);
            const int32_t child1 = texelInt(t3.y);
            if (!hit0 && !hit1) {
                node = stack[top--];
            } else if (hit0 != hit1) {
                node = hit0 ? child0 : child1;
            } else {
                const bool firstIsNearer = entry0 <= entry1;
                node = firstIsNearer ? child0 : child1;
                assert(top + 1 < stackSize && "hierarchy deeper than the builder makes");
                stack[++top] = firstIsNearer ? child1 : child0;
                if (counters && top + 1 > counters->maxStackEntries) counters->maxStackEntries = top + 1;
            }
        }

        if (node < 0 && slot >= slotEnd) {
            const glm::vec4 range = fetchNode(4 * ~node + 3);
            slot = texelInt(range.x);
            slotEnd = texelInt(range.y);
            node = stack[top--];
        }

        if (counters) counters->triangleTests += slotEnd > slot ? slotEnd - slot : 0;
        for (; slot < slotEnd; ++slot) intersectSlot(ray, direction, slot, fetchWoop, hit);
    }
}

}  // namespace BvhTraversal
