/*
 * Builds a padded world box for each top-level node and tests batches of rays against one box.
 * build takes the corners of a node's object-space bounds to world space and hands their extent to
 * setBox, which pads it or marks the node unbounded. raysThatMayHit reads the result, either eight
 * rays at once or through mayHit. A node that is unbounded or not in the list lets every ray
 * through, so missing knowledge costs time but no hits.
 */
#include "cuda/TopLevelBounds.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "bvh/SceneAccelerationNode.h"
#include "bvh/WideBvh.h"
#include "cuda/SceneWalk.h"
#include "device/Avx2Code.h"

namespace {

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Bytes are compared, so a matrix with a -0.0 where the identity has 0.0 does not count as one.
bool isIdentity(const glm::mat4& m) {
    const glm::mat4 identity(1.0f);
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

}  // namespace

void TopLevelBounds::build(const SceneAccelerationNode* nodes, uint32_t count) {
    // Fresh boxes are unbounded, so a node skipped below for want of hierarchy bounds is still
    // walked. Null nodes leave the list empty.
    boxes.assign(nodes ? count : 0, Box{});
    for (uint32_t n = 0; n < boxes.size(); ++n) {
        const bool identity = isIdentity(nodes[n].worldToObject);
        boxes[n].identity = identity;
        glm::vec3 lo, hi;
        if (!uploadedHierarchyBounds(nodes[n].nodeOffset, lo, hi)) continue;
        const glm::mat4 objectToWorld = glm::inverse(nodes[n].worldToObject);
        // The inverted infinities let the first finite corner set both ends. If an end is still
        // infinite after the loop, setBox marks the node unbounded.
        glm::vec3 worldLo(INFINITY), worldHi(-INFINITY);
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of corner picks one axis: corner 5, binary 101, takes hi.x, lo.y and hi.z.
            // All eight are needed because a rotation can make any of them the extreme one.
            const glm::vec3 p(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
            const glm::vec3 w = glm::vec3(objectToWorld * glm::vec4(p, 1.0f));
            worldLo = glm::min(worldLo, w);
            worldHi = glm::max(worldHi, w);
        }
        setBox(n, worldLo, worldHi);
        boxes[n].identity = identity;
    }
}

void TopLevelBounds::setBox(uint32_t node, const glm::vec3& lo, const glm::vec3& hi) {
    // Growing the list leaves the nodes in between unbounded.
    if (node >= boxes.size()) boxes.resize(node + 1);
    Box& box = boxes[node];
    box.unbounded = !finite(lo) || !finite(hi);
    if (box.unbounded) return;
    // Room for the rounding of the matrices, the object-space ray and the
    // corners: far more than float arithmetic loses at these magnitudes.
    const glm::vec3 magnitude = glm::max(glm::abs(lo), glm::abs(hi)) + (hi - lo);
    // For a box from (-1, 0, -1) to (3, 2, 1) the magnitude is (7, 4, 3), so the pad is 0.0007 +
    // 0.000001 = 0.000701. The constant term keeps a point at the origin from getting no padding.
    const float pad = 1.0e-4f * glm::max(glm::max(magnitude.x, magnitude.y), magnitude.z) + 1.0e-6f;
    box.lo = lo - pad;
    box.hi = hi + pad;
}

// ---- Eight rays at a time ------------------------------------------------------------
// mayHit's arithmetic lane by lane: glm::min(a, b) is (b < a) ? b : a, which
// _mm256_min_ps(b, a) computes, and glm::max(a, b) is (a < b) ? b : a, which
// _mm256_max_ps(b, a) computes, NaN included.

PYRELLE_AVX2_CODE_BEGIN
namespace avx2 {
namespace {

// A ray meets the box when its latest entry into the three slabs is no later than its earliest
// exit. Starting the entry at zero discards boxes behind the origin and lets a ray that starts
// inside enter at 0. members needs room for rays.count indices.
int raysThatMayHit(const glm::vec3& lo, const glm::vec3& hi, float reach, const TopLevelBounds::RayPlanes& rays,
                   int16_t* members) {
    const __m256 zero = _mm256_setzero_ps(), reach8 = _mm256_set1_ps(reach);
    const float* origins[3] = {rays.originX, rays.originY, rays.originZ};
    const float* inverses[3] = {rays.inverseX, rays.inverseY, rays.inverseZ};
    int found = 0;
    for (int first = 0; first < rays.count; first += 8) {
        __m256 nearT[3], farT[3];
        for (int axis = 0; axis < 3; ++axis) {
            const __m256 origin = _mm256_loadu_ps(origins[axis] + first);
            const __m256 inverse = _mm256_loadu_ps(inverses[axis] + first);
            const __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(lo[axis]), origin), inverse);
            const __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(hi[axis]), origin), inverse);
            nearT[axis] = _mm256_min_ps(t1, t0);
            farT[axis] = _mm256_max_ps(t1, t0);
        }
        const __m256 entry = _mm256_max_ps(_mm256_max_ps(zero, nearT[2]), _mm256_max_ps(nearT[1], nearT[0]));
        const __m256 exit = _mm256_min_ps(farT[2], _mm256_min_ps(farT[1], farT[0]));
        const __m256 limit = _mm256_mul_ps(_mm256_loadu_ps(rays.hitT + first), reach8);
        const __m256 may =
            _mm256_and_ps(_mm256_cmp_ps(entry, exit, _CMP_LE_OQ), _mm256_cmp_ps(entry, limit, _CMP_LE_OQ));
        unsigned lanes = unsigned(_mm256_movemask_ps(may));
        // Drops the lanes past the count: with 13 rays the second group has 5 left, and the mask
        // 11111 clears lanes 5 to 7.
        if (rays.count - first < 8) lanes &= (1u << (rays.count - first)) - 1u;
        // Each pass takes the lowest set bit and clears it, which keeps the indices ascending:
        // lanes 0 and 2 of the second group give 8 and 10.
        for (; lanes; lanes &= lanes - 1) members[found++] = int16_t(first + __builtin_ctz(lanes));
    }
    return found;
}

}  // namespace
}  // namespace avx2
PYRELLE_AVX2_CODE_END

int TopLevelBounds::raysThatMayHit(uint32_t node, const RayPlanes& rays, int16_t* members) const {
    if (node >= boxes.size() || boxes[node].unbounded) {
        for (int i = 0; i < rays.count; ++i) members[i] = int16_t(i);
        return rays.count;
    }
    // The walks' choice of instruction set, so that one choice runs the whole tracer.
    if (WideBvh::walkInUse() == WideBvhWalk::InstructionSet::Avx2)
        return avx2::raysThatMayHit(boxes[node].lo, boxes[node].hi, kReach, rays, members);
    int found = 0;
    for (int i = 0; i < rays.count; ++i) {
        const glm::vec3 origin(rays.originX[i], rays.originY[i], rays.originZ[i]);
        const glm::vec3 inverse(rays.inverseX[i], rays.inverseY[i], rays.inverseZ[i]);
        if (mayHit(node, origin, inverse, rays.hitT[i])) members[found++] = int16_t(i);
    }
    return found;
}
