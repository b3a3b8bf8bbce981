#include "cuda/RayTraceWave.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "bvh/SceneAccelerationNode.h"
#include "bvh/WideBvh.h"
#include "cuda/DirectLight.h"
#include "cuda/HitShading.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/SceneWalk.h"
#include "cuda/TopLevelBounds.h"
#include "cuda/TracedBlock.h"
#include "device/Avx2Code.h"

using namespace device;
using namespace hitshading;
using tracedblock::TracedBlock;

namespace {

constexpr int kTileBlocks = kRayTraceTileWidth * kRayTraceTileHeight;

// How a wave's ray is coloured once its walk is done.
enum class Outcome : uint8_t { Sky, InvalidMaterial, Lit, Reference };

// Sample k of every traced block of a tile, from the world-space rays to
// their colours.
struct Wave {
    int count = 0;
    glm::vec3 origin[kTileBlocks], direction[kTileBlocks], inverseDirection[kTileBlocks];
    // The same rays plane by plane, for the boxes' tests, with each hit's distance.
    alignas(32) float originX[kTileBlocks], originY[kTileBlocks], originZ[kTileBlocks];
    alignas(32) float inverseX[kTileBlocks], inverseY[kTileBlocks], inverseZ[kTileBlocks];
    alignas(32) float hitT[kTileBlocks];
    BvhTraversal::Hit hit[kTileBlocks];
    // The top-level node of the nearest hit, -1 for none before kMissDistance.
    int32_t hitNode[kTileBlocks];

    // The rays that may meet the node being walked, in its own space.
    int16_t member[kTileBlocks];
    BvhTraversal::Ray nodeRay[kTileBlocks];
    BvhTraversal::Hit nodeHit[kTileBlocks];

    Outcome outcome[kTileBlocks];
    HitSurface surface[kTileBlocks];
    float4 shadingPoint[kTileBlocks];
};

// The frames around the tile's normals and each block's Sobol numbers for
// the sample being drawn, plane by plane, and the directions made from them.
struct TileSamples {
    alignas(32) float N[3][kTileBlocks], T[3][kTileBlocks], B[3][kTileBlocks];
    alignas(32) float u1[kTileBlocks], u2[kTileBlocks];
    alignas(32) float direction[3][kTileBlocks], inverse[3][kTileBlocks];
};

void keepFrames(const TracedBlock* blocks, int count, TileSamples& s) {
    for (int i = 0; i < count; ++i) {
        const float3 N = blocks[i].N, T = blocks[i].T, B = blocks[i].B;
        s.N[0][i] = N.x, s.N[1][i] = N.y, s.N[2][i] = N.z;
        s.T[0][i] = T.x, s.T[1][i] = T.y, s.T[2][i] = T.z;
        s.B[0][i] = B.x, s.B[1][i] = B.y, s.B[2][i] = B.z;
    }
}

// Direction i as hemisphere::sampleDirection makes it, with its clamped reciprocals.
void sampleDirectionsOneByOne(TileSamples& s, int count, int k, int K) {
    for (int i = 0; i < count; ++i) {
        const float3 N = make_float3(s.N[0][i], s.N[1][i], s.N[2][i]);
        const float3 T = make_float3(s.T[0][i], s.T[1][i], s.T[2][i]);
        const float3 B = make_float3(s.B[0][i], s.B[1][i], s.B[2][i]);
        const float3 d = hemisphere::sampleDirection(N, T, B, s.u1[i], s.u2[i], k, K);
        s.direction[0][i] = d.x, s.direction[1][i] = d.y, s.direction[2][i] = d.z;
        for (int axis = 0; axis < 3; ++axis)
            s.inverse[axis][i] = BvhTraversal::reciprocalOfClamped(s.direction[axis][i]);
    }
}

}  // namespace

// ---- Eight directions at a time ------------------------------------------------------
// hemisphere::sampleDirection and device::fastSinCos lane by lane, operation
// for operation (no fused multiply-adds in the region): the same bytes.

PYRELLE_AVX2_CODE_BEGIN
namespace avx2 {
namespace {

inline __m256 select(__m256 mask, __m256 ifSet, __m256 otherwise) {
    return _mm256_blendv_ps(otherwise, ifSet, mask);
}

inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 c8(float v) { return _mm256_set1_ps(v); }

inline void fastSinCos8(__m256 x, __m256* sine, __m256* cosine) {
    __m256 quarter = _mm256_mul_ps(x, _mm256_set1_ps(0.63661977f));
    const __m256 upper = _mm256_set1_ps(1.0e9f), lower = _mm256_set1_ps(-1.0e9f);
    quarter = select(_mm256_cmp_ps(quarter, lower, _CMP_GT_OQ),
                     select(_mm256_cmp_ps(quarter, upper, _CMP_LT_OQ), quarter, upper), lower);
    const __m256 half = select(_mm256_cmp_ps(quarter, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_set1_ps(0.5f),
                               _mm256_set1_ps(-0.5f));
    const __m256i quadrant = _mm256_cvttps_epi32(_mm256_add_ps(quarter, half));
    const __m256 k = _mm256_cvtepi32_ps(quadrant);
    const __m256 r = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(k, _mm256_set1_ps(1.57079637f))),
                                   _mm256_mul_ps(k, _mm256_set1_ps(-4.37113883e-8f)));
    const __m256 r2 = _mm256_mul_ps(r, r);
    const __m256 s =
        mul(r, add(c8(1.0f),
                   mul(r2, add(c8(-0.16666667f), mul(r2, add(c8(0.0083333333f), mul(r2, c8(-0.00019841270f))))))));
    const __m256 c =
        add(c8(1.0f),
            mul(r2, add(c8(-0.5f), mul(r2, add(c8(0.041666667f),
                                               mul(r2, add(c8(-0.0013888889f), mul(r2, c8(0.000024801587f)))))))));
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256i q = _mm256_and_si256(quadrant, _mm256_set1_epi32(3));
    const __m256 odd =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(q, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)));
    // Quadrants 0..3: sine s, c, -s, -c; cosine c, -s, -c, s.
    const __m256 negateSine = _mm256_castsi256_ps(_mm256_cmpgt_epi32(q, _mm256_set1_epi32(1)));
    const __m256 negateCosine = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_cmpeq_epi32(q, _mm256_set1_epi32(1)), _mm256_cmpeq_epi32(q, _mm256_set1_epi32(2))));
    *sine = _mm256_xor_ps(select(odd, c, s), _mm256_and_ps(negateSine, signBit));
    *cosine = _mm256_xor_ps(select(odd, s, c), _mm256_and_ps(negateCosine, signBit));
}

void sampleDirections(TileSamples& t, int count, int k, int K) {
    const float inverseK = 1.0f / float(K);
    const __m256 inverseK8 = _mm256_set1_ps(inverseK), kTerm = _mm256_set1_ps(float(k) * inverseK);
    const __m256 twoPi = _mm256_set1_ps(hemisphere::kTwoPi), one = _mm256_set1_ps(1.0f);
    const __m256 signBit = _mm256_set1_ps(-0.0f), smallest = _mm256_set1_ps(BvhTraversal::minDirectionComponent);
    for (int first = 0; first < count; first += 8) {
        const __m256 r = _mm256_sqrt_ps(_mm256_load_ps(t.u1 + first));
        const __m256 phi =
            _mm256_mul_ps(twoPi, _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(t.u2 + first), inverseK8), kTerm));
        __m256 sine, cosine;
        fastSinCos8(phi, &sine, &cosine);
        const __m256 a = _mm256_mul_ps(r, cosine), b = _mm256_mul_ps(r, sine);
        // fmax(0, v): v is never -0 here (1 - a a is +0 at least), so this is it.
        const __m256 rest = _mm256_sub_ps(_mm256_sub_ps(one, _mm256_mul_ps(a, a)), _mm256_mul_ps(b, b));
        const __m256 h = _mm256_sqrt_ps(_mm256_max_ps(rest, _mm256_setzero_ps()));
        for (int axis = 0; axis < 3; ++axis) {
            const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, _mm256_load_ps(t.T[axis] + first)),
                                                         _mm256_mul_ps(b, _mm256_load_ps(t.B[axis] + first))),
                                           _mm256_mul_ps(h, _mm256_load_ps(t.N[axis] + first)));
            _mm256_store_ps(t.direction[axis] + first, d);
            // BvhTraversal::reciprocalOfClamped
            const __m256 tiny = _mm256_cmp_ps(_mm256_andnot_ps(signBit, d), smallest, _CMP_LE_OQ);
            const __m256 clamped = select(tiny, _mm256_or_ps(_mm256_and_ps(d, signBit), smallest), d);
            _mm256_store_ps(t.inverse[axis] + first, _mm256_div_ps(one, clamped));
        }
    }
}

}  // namespace
}  // namespace avx2
PYRELLE_AVX2_CODE_END

namespace {

// Sample k of K for the tile's blocks from the numbers in `s`.
void sampleDirections(TileSamples& s, int count, int k, int K) {
    if (WideBvh::walkInUse() == WideBvhWalk::InstructionSet::Avx2)
        avx2::sampleDirections(s, count, k, K);
    else
        sampleDirectionsOneByOne(s, count, k, K);
}

void startRay(Wave& w, int i, const float4& origin, const TileSamples& s) {
    w.origin[i] = glm::vec3(origin.x, origin.y, origin.z);
    w.direction[i] = glm::vec3(s.direction[0][i], s.direction[1][i], s.direction[2][i]);
    w.inverseDirection[i] = glm::vec3(s.inverse[0][i], s.inverse[1][i], s.inverse[2][i]);
    w.hit[i] = BvhTraversal::Hit();
    w.hitNode[i] = -1;
    w.originX[i] = origin.x;
    w.originY[i] = origin.y;
    w.originZ[i] = origin.z;
    w.inverseX[i] = w.inverseDirection[i].x;
    w.inverseY[i] = w.inverseDirection[i].y;
    w.inverseZ[i] = w.inverseDirection[i].z;
    w.hitT[i] = w.hit[i].t;
}

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The ray of wave ray i in the space of a node. Under the identity matrix the
// product rounds to the world ray itself, but for zeros (x + 0 y + 0 z + 0 is
// x + 0, which turns -0 into +0) and non-finite parts: a direction without
// zero components and a finite origin need no product and keep the world
// reciprocals.
// Written in place: a ray returned by value and copied on stalls the copy's
// loads on the stores just made.
inline void setObjectRay(const Wave& w, int i, const SceneAccelerationNode& node, bool identity,
                         BvhTraversal::Ray& ray) {
    const glm::vec3& d = w.direction[i];
    if (identity && d.x != 0.0f && d.y != 0.0f && d.z != 0.0f && finite(d) && finite(w.origin[i])) {
        ray.origin = w.origin[i] + 0.0f;
        ray.inverseDirection = w.inverseDirection[i];
        ray.tmin = BvhTraversal::minHitDistance;
        return;
    }
    ray = BvhTraversal::makeObjectRay(node.worldToObject, w.origin[i], d);
}

// Every top-level node in order, as rtForColour visits them, with the wave's
// rays that may still meet it walked together, in the wave's order (grouped by
// direction octant they were no faster, in either mode).
void walkWave(Wave& w, const TopLevelBounds* bounds) {
    const uint32_t nodeCount = gd_sceneAccelerationNodeCount;
    const SceneAccelerationNode* nodes = gd_serialisedSceneAccelerationNodes;
    const TopLevelBounds::RayPlanes rays{w.originX,  w.originY,  w.originZ, w.inverseX,
                                         w.inverseY, w.inverseZ, w.hitT,    w.count};
    for (uint32_t n = 0; n < nodeCount; ++n) {
        const SceneAccelerationNode& node = nodes[n];
        int members = w.count;
        if (bounds) {
            members = bounds->raysThatMayHit(n, rays, w.member);
        } else {
            for (int i = 0; i < w.count; ++i) w.member[i] = int16_t(i);
        }
        if (!members) continue;
        const bool identity = bounds && bounds->identityMatrix(n);
        for (int j = 0; j < members; ++j) {
            const int i = w.member[j];
            setObjectRay(w, i, node, identity, w.nodeRay[j]);
            w.nodeHit[j] = w.hit[i];
        }
        walkUploadedHierarchyMany(node.nodeOffset, w.nodeRay, w.nodeHit, members);
        for (int j = 0; j < members; ++j) {
            const int i = w.member[j];
            const float before = w.hit[i].t;
            w.hit[i] = w.nodeHit[j];
            w.hitT[i] = w.hit[i].t;
            if (w.hit[i].t < before && w.hit[i].t < kMissDistance) w.hitNode[i] = int32_t(n);
        }
    }
}

// A request the compiler keeps: a loop whose only effect is a prefetch
// intrinsic may be removed as if it did nothing.
inline void prefetch(const void* p) { asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p))); }

// Starts loading the shadow-map texels the lights' taps at Q will read: the
// texel under the tap and its neighbours towards the next row and column,
// which cover both point and linear filtering.
void prefetchShadowTexels(const float4& Q, const float3& N) {
    const uint32_t count = g_lightsCount < uint32_t(kMaxLights) ? g_lightsCount : uint32_t(kMaxLights);
    for (uint32_t l = 0; l < count; ++l) {
        const CudaLight& light = g_lights[l];
        const float* m = light.viewProjection;
        const float clipX = m[0] * Q.x + m[4] * Q.y + m[8] * Q.z + m[12];
        const float clipY = m[1] * Q.x + m[5] * Q.y + m[9] * Q.z + m[13];
        const float clipZ = m[2] * Q.x + m[6] * Q.y + m[10] * Q.z + m[14];
        const float clipW = m[3] * Q.x + m[7] * Q.y + m[11] * Q.z + m[15];
        if (clipZ < 0.0f) continue;
        const float a = clipX / clipW, b = clipY / clipW;
        if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) continue;
        const float facing =
            N.x * (light.position[0] - Q.x) + N.y * (light.position[1] - Q.y) + N.z * (light.position[2] - Q.z);
        if (!(facing > 0.0f)) continue;
        const TextureBinding& map = g_shadowMapsTexRefs[l].bound;
        if (!map.base || map.width < 2 || map.height < 2) continue;
        const bool normalised = g_shadowMapsTexRefs[l].normalized;
        const float x = (a * 0.5f + 0.5f) * (normalised ? map.widthF : 1.0f) - 0.5f;
        const float y = (b * 0.5f + 0.5f) * (normalised ? map.heightF : 1.0f) - 0.5f;
        int ix = int(x), iy = int(y);
        ix = ix < 0 ? 0 : (ix > map.width - 2 ? map.width - 2 : ix);
        iy = iy < 0 ? 0 : (iy > map.height - 2 ? map.height - 2 : iy);
        const unsigned char* texel = map.base + iy * map.pitch + ix * ptrdiff_t(sizeof(float2));
        prefetch(texel);
        prefetch(texel + 2 * sizeof(float2) - 1);
        prefetch(texel + map.pitch);
        prefetch(texel + map.pitch + 2 * sizeof(float2) - 1);
    }
}

// Rays between the request of a ray's shading record and its use, and between
// the request of its shadow-map texels and their use. A processor tracks only
// some twenty misses at once: requests made much further ahead are dropped
// or evicted before their turn.
constexpr int kRecordDistance = 6;
constexpr int kTexelDistance = 6;

void requestShadingRecord(const Wave& w, int i) {
    if (w.hitNode[i] >= 0)
        if (const ShadingRecord* record = shadingRecordOf(w.hit[i].slot)) prefetch(record);
}

// The hit's surface from its record, and where the lights are asked about it.
void shadeSurface(Wave& w, int i, const TracedBlock& block) {
    if (!(w.hit[i].t < kMissDistance)) {
        w.outcome[i] = Outcome::Sky;
        return;
    }
    HitSurface& surface = w.surface[i];
    surface = HitSurface();
    shadeHit(gd_serialisedSceneAccelerationNodes[w.hitNode[i]].worldToObject, w.hit[i], surface);
    if (surface.invalidMaterial) {
        w.outcome[i] = Outcome::InvalidMaterial;
        return;
    }
    if (surface.keptColour) {
        w.outcome[i] = Outcome::Reference;
        return;
    }
    const float back = w.hit[i].t - kPullBack;
    const float4& O = block.origin;
    const glm::vec3& d = w.direction[i];
    w.shadingPoint[i] =
        make_float4(O.x + d.x * back + kPushOut * surface.normal.x, O.y + d.y * back + kPushOut * surface.normal.y,
                    O.z + d.z * back + kPushOut * surface.normal.z, 1.0f);
    prefetchShadowTexels(w.shadingPoint[i], surface.normal);
    w.outcome[i] = Outcome::Lit;
}

// The colour rtForColour gives the ray: the sky, the invalid material's
// magenta, or the nearest hit's glow and direct light. A mirror's colour is
// the one shaded before it along the ray, which only the walk in rtForColour
// sees: such a ray is traced again that way.
float3 colourOf(const Wave& w, int i, const TracedBlock& block, const TopLevelBounds* bounds) {
    switch (w.outcome[i]) {
    case Outcome::Sky: return kSkyColour;
    case Outcome::InvalidMaterial: return kInvalidMaterialColour;
    case Outcome::Lit: {
        const HitSurface& surface = w.surface[i];
        const float3 direct = directlight::lightSurface(w.shadingPoint[i], surface.normal, surface.colour, false);
        return surface.colour * surface.glow + direct;
    }
    case Outcome::Reference: break;
    }
    const glm::vec3& d = w.direction[i];
    return rtForColour(block.origin, make_float3(d.x, d.y, d.z), bounds);
}

}  // namespace

// ---- Eight lit hits at a time ----------------------------------------------------------
// directlight::lightSurface with one tap, lane by lane, operation for operation;
// only the shadow-map fetches stay one by one.

PYRELLE_AVX2_CODE_BEGIN
namespace avx2 {
namespace {

inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
inline __m256 less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 lessOrEqual(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }

// momentVisibility of eight moment pairs at depths z.
inline __m256 momentVisibility8(__m256 meanDepth, __m256 meanSquare, __m256 z) {
    using namespace directlight;
    __m256 variance = sub(meanSquare, mul(meanDepth, meanDepth));
    variance = select(less(variance, c8(kMinimumVariance)), c8(kMinimumVariance), variance);
    const __m256 d = sub(z, meanDepth);
    const __m256 pMax = div(variance, add(variance, mul(d, d)));
    const __m256 x = mul(sub(pMax, c8(kLightBleedingCut)), c8(1.0f / (1.0f - kLightBleedingCut)));
    const __m256 saturated = select(less(c8(0.0f), x), select(less(x, c8(1.0f)), x, c8(1.0f)), c8(0.0f));
    // A point no deeper than the mean occluder is lit.
    return select(less(meanDepth, z), saturated, c8(1.0f));
}

// The direct light of the lanes set in `lanes` (bit j: ray first + j), into direct[j].
void lightEight(const Wave& w, int first, unsigned lanes, float3* direct) {
    alignas(32) float P[3][8], N[3][8], colour[3][8];
    for (int j = 0; j < 8; ++j) {
        const int i = first + ((lanes >> j & 1u) ? j : __builtin_ctz(lanes));  // unused lanes copy a used one
        const HitSurface& surface = w.surface[i];
        const float4& Q = w.shadingPoint[i];
        P[0][j] = Q.x, P[1][j] = Q.y, P[2][j] = Q.z;
        N[0][j] = surface.normal.x, N[1][j] = surface.normal.y, N[2][j] = surface.normal.z;
        colour[0][j] = surface.colour.x, colour[1][j] = surface.colour.y, colour[2][j] = surface.colour.z;
    }
    const __m256 px = _mm256_load_ps(P[0]), py = _mm256_load_ps(P[1]), pz = _mm256_load_ps(P[2]);
    const __m256 nx = _mm256_load_ps(N[0]), ny = _mm256_load_ps(N[1]), nz = _mm256_load_ps(N[2]);
    __m256 L[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    const uint32_t count = g_lightsCount;
    for (uint32_t l = 0; l < count; ++l) {
        const CudaLight& light = g_lights[l];
        const float* m = light.viewProjection;
        auto row = [&](int r) {
            return add(add(add(mul(c8(m[r]), px), mul(c8(m[r + 4]), py)), mul(c8(m[r + 8]), pz)), c8(m[r + 12]));
        };
        const __m256 clipX = row(0), clipY = row(1), clipZ = row(2), clipW = row(3);
        __m256 active = _mm256_cmp_ps(clipZ, c8(0.0f), _CMP_NLT_UQ);
        const __m256 inverseW = div(c8(1.0f), clipW);
        const __m256 a = mul(clipX, inverseW), b = mul(clipY, inverseW);
        active = _mm256_and_ps(active,
                               _mm256_and_ps(_mm256_and_ps(lessOrEqual(c8(-1.0f), a), lessOrEqual(a, c8(1.0f))),
                                             _mm256_and_ps(lessOrEqual(c8(-1.0f), b), lessOrEqual(b, c8(1.0f)))));
        const __m256 lx = sub(c8(light.position[0]), px), ly = sub(c8(light.position[1]), py),
                     lz = sub(c8(light.position[2]), pz);
        const __m256 facing = add(add(mul(nx, lx), mul(ny, ly)), mul(nz, lz));
        active = _mm256_and_ps(active, less(c8(0.0f), facing));
        unsigned taps = unsigned(_mm256_movemask_ps(active)) & lanes;
        if (!taps) continue;
        alignas(32) float u[8], v[8], meanDepth[8] = {}, meanSquare[8] = {};
        _mm256_store_ps(u, add(mul(a, c8(0.5f)), c8(0.5f)));
        _mm256_store_ps(v, add(mul(b, c8(0.5f)), c8(0.5f)));
        for (; taps; taps &= taps - 1) {
            const int j = __builtin_ctz(taps);
            const float2 moments = directlight::shadowMoments(l, u[j], v[j]);
            meanDepth[j] = moments.x;
            meanSquare[j] = moments.y;
        }
        const __m256 s = momentVisibility8(_mm256_load_ps(meanDepth), _mm256_load_ps(meanSquare), clipW);
        const __m256 r2 = add(add(mul(lx, lx), mul(ly, ly)), mul(lz, lz));
        const __m256 inverseR = div(c8(1.0f), _mm256_sqrt_ps(r2));
        const __m256 g = l == 0 ? c8(directlight::strengthOf(l)) : div(c8(directlight::strengthOf(l)), r2);
        __m256 e = mul(mul(mul(g, s), facing), inverseR);
        // e < 0 or NaN: nothing.
        e = select(_mm256_cmp_ps(e, c8(0.0f), _CMP_NLT_UQ), e, c8(0.0f));
        e = select(_mm256_cmp_ps(e, e, _CMP_ORD_Q), e, c8(0.0f));
        for (int axis = 0; axis < 3; ++axis)
            L[axis] = select(active, add(L[axis], mul(_mm256_load_ps(colour[axis]), e)), L[axis]);
    }
    alignas(32) float out[3][8];
    for (int axis = 0; axis < 3; ++axis) _mm256_store_ps(out[axis], L[axis]);
    for (int j = 0; j < 8; ++j) direct[j] = make_float3(out[0][j], out[1][j], out[2][j]);
}

}  // namespace
}  // namespace avx2
PYRELLE_AVX2_CODE_END

namespace {

// Colours rays first .. first + n - 1 (n at most eight): lit ones eight at
// a time where the tracer runs its AVX2 form.
void colourEight(const Wave& w, int first, int n, const TracedBlock* blocks, const TopLevelBounds* bounds,
                 float3* colours) {
    unsigned lit = 0;
    if (WideBvh::walkInUse() == WideBvhWalk::InstructionSet::Avx2)
        for (int j = 0; j < n; ++j) lit |= unsigned(w.outcome[first + j] == Outcome::Lit) << j;
    if (lit) {
        float3 direct[8];
        avx2::lightEight(w, first, lit, direct);
        for (int j = 0; j < n; ++j)
            if (lit >> j & 1u) {
                const HitSurface& surface = w.surface[first + j];
                colours[first + j] = surface.colour * surface.glow + direct[j];
            }
    }
    for (int j = 0; j < n; ++j)
        if (!(lit >> j & 1u)) colours[first + j] = colourOf(w, first + j, blocks[first + j], bounds);
}

// The wave's colours, each ray in three steps a few rays apart, so that what
// one step requests has arrived when the next needs it; the last step takes
// eight rays at a time.
void shadeWave(Wave& w, const TracedBlock* blocks, const TopLevelBounds* bounds, float3* colours) {
    int coloured = 0;
    for (int i = 0; i < w.count + kRecordDistance; ++i) {
        if (i < w.count) requestShadingRecord(w, i);
        const int surface = i - kRecordDistance;
        if (surface < 0) continue;
        shadeSurface(w, surface, blocks[surface]);
        if (coloured + 8 + kTexelDistance <= surface + 1) {
            colourEight(w, coloured, 8, blocks, bounds, colours);
            coloured += 8;
        }
    }
    for (; coloured < w.count; coloured += 8)
        colourEight(w, coloured, w.count - coloured < 8 ? w.count - coloured : 8, blocks, bounds, colours);
}

}  // namespace

// Requests what the tile's blocks read first and write last: their G-buffer
// rows (every other row of the image) and their Sobol states, whose lines the
// processor would otherwise fetch one miss at a time as the blocks start.
void prefetchTile(int tileX, int tileY) {
    const int W = g_uniforms->width, H = g_uniforms->height;
    const int columns = tracedColumns(W), rows = tracedRows(H);
    const int bx0 = tileX * kRayTraceTileWidth, by0 = tileY * kRayTraceTileHeight;
    const int bx1 = std::min(bx0 + kRayTraceTileWidth, columns), by1 = std::min(by0 + kRayTraceTileHeight, rows);
    if (bx0 >= bx1 || by0 >= by1) return;
    const SurfaceReference& geometry = g_geometry0SurfRef;
    const size_t statesOfDimension = size_t(columns) * size_t(rows);
    constexpr int kLine = 64;
    for (int by = by0; by < by1; ++by) {
        if (geometry.base && 2 * by < geometry.height) {
            const unsigned char* row = geometry.base + ptrdiff_t(2 * by) * geometry.pitch;
            const int end = std::min(2 * bx1 * int(sizeof(GeometryTexel)), geometry.widthBytes);
            for (int x = 2 * bx0 * int(sizeof(GeometryTexel)); x < end; x += kLine) prefetch(row + x);
        }
        if (!gd_sobolRandomNumbersStates) continue;
        const curandStateScrambledSobol32* first = gd_sobolRandomNumbersStates + tracedPixelIndex(bx0, by, W);
        const size_t bytes = size_t(bx1 - bx0) * sizeof(*first);
        for (size_t offset = 0; offset < bytes + kLine; offset += kLine) {
            const size_t at = std::min(offset, bytes - 1);
            prefetch(reinterpret_cast<const unsigned char*>(first) + at);
            prefetch(reinterpret_cast<const unsigned char*>(first + statesOfDimension) + at);
        }
    }
}

template <int K>
void rayTraceTile(int tileX, int tileY, const TopLevelBounds* bounds) {
    prefetchTile(tileX, tileY);
    TracedBlock blocks[kTileBlocks];
    int count = 0;
    for (int y = 0; y < kRayTraceTileHeight; ++y)
        for (int x = 0; x < kRayTraceTileWidth; ++x)
            if (tracedblock::startTracedBlock(tileX * kRayTraceTileWidth + x, tileY * kRayTraceTileHeight + y,
                                              blocks[count]))
                ++count;
    if (!count) return;

    static thread_local Wave wave;
    static thread_local TileSamples samples;
    wave.count = count;
    keepFrames(blocks, count, samples);
    float3 colours[kTileBlocks];
    // Frame mode gives sample k its own sector; the temporal mode spreads
    // every sample over the whole circle (see tracedblock::nextSampleDirection).
    const bool sectors = !g_samplesSpanFrames;
    for (int k = 0; k < K; ++k) {
        for (int i = 0; i < count; ++i) {
            samples.u1[i] = curand_uniform(blocks[i].radius);
            samples.u2[i] = curand_uniform(blocks[i].azimuth);
        }
        sampleDirections(samples, count, sectors ? k : 0, sectors ? K : 1);
        for (int i = 0; i < count; ++i) startRay(wave, i, blocks[i].origin, samples);
        walkWave(wave, bounds);
        shadeWave(wave, blocks, bounds, colours);
        for (int i = 0; i < count; ++i) blocks[i].sum += colours[i];
    }
    for (int i = 0; i < count; ++i) tracedblock::finishTracedBlock<K>(blocks[i]);
}

template void rayTraceTile<1>(int, int, const TopLevelBounds*);
template void rayTraceTile<2>(int, int, const TopLevelBounds*);
template void rayTraceTile<4>(int, int, const TopLevelBounds*);
template void rayTraceTile<6>(int, int, const TopLevelBounds*);
#if PYRELLE_INDIRECT_SAMPLES != 1 && PYRELLE_INDIRECT_SAMPLES != 2 && PYRELLE_INDIRECT_SAMPLES != 4 && \
    PYRELLE_INDIRECT_SAMPLES != 6
template void rayTraceTile<indirectSampleCount>(int, int, const TopLevelBounds*);
#endif
