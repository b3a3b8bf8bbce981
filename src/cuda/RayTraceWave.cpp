#include "cuda/RayTraceWave.h"

#include <cmath>

#include "bvh/SceneAccelerationNode.h"
#include "cuda/DirectLight.h"
#include "cuda/HitShading.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/SceneWalk.h"
#include "cuda/TopLevelBounds.h"
#include "cuda/TracedBlock.h"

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

void startRay(Wave& w, int i, const float4& origin, const float3& direction) {
    w.origin[i] = glm::vec3(origin.x, origin.y, origin.z);
    w.direction[i] = glm::vec3(direction.x, direction.y, direction.z);
    w.inverseDirection[i] = glm::vec3(BvhTraversal::reciprocalOfClamped(direction.x),
                                      BvhTraversal::reciprocalOfClamped(direction.y),
                                      BvhTraversal::reciprocalOfClamped(direction.z));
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
// rays that may still meet it walked together.
void walkWave(Wave& w, const TopLevelBounds* bounds) {
    const uint32_t nodeCount = gd_sceneAccelerationNodeCount;
    const SceneAccelerationNode* nodes = gd_serialisedSceneAccelerationNodes;
    const TopLevelBounds::RayPlanes rays{w.originX, w.originY, w.originZ, w.inverseX,
                                         w.inverseY, w.inverseZ, w.hitT, w.count};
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
        const float facing = N.x * (light.position[0] - Q.x) + N.y * (light.position[1] - Q.y) +
                             N.z * (light.position[2] - Q.z);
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
    w.shadingPoint[i] = make_float4(O.x + d.x * back + kPushOut * surface.normal.x,
                                    O.y + d.y * back + kPushOut * surface.normal.y,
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

// The wave's colours, each ray in three steps a few rays apart, so that what
// one step requests has arrived when the next needs it.
void shadeWave(Wave& w, const TracedBlock* blocks, const TopLevelBounds* bounds, float3* colours) {
    const int steps = w.count + kRecordDistance + kTexelDistance;
    for (int i = 0; i < steps; ++i) {
        if (i < w.count) requestShadingRecord(w, i);
        const int surface = i - kRecordDistance;
        if (surface >= 0 && surface < w.count) shadeSurface(w, surface, blocks[surface]);
        const int lit = surface - kTexelDistance;
        if (lit >= 0 && lit < w.count) colours[lit] = colourOf(w, lit, blocks[lit], bounds);
    }
}

}  // namespace

template <int K>
void rayTraceTile(int tileX, int tileY, const TopLevelBounds* bounds) {
    TracedBlock blocks[kTileBlocks];
    int count = 0;
    for (int y = 0; y < kRayTraceTileHeight; ++y)
        for (int x = 0; x < kRayTraceTileWidth; ++x)
            if (tracedblock::startTracedBlock(tileX * kRayTraceTileWidth + x, tileY * kRayTraceTileHeight + y,
                                              blocks[count]))
                ++count;
    if (!count) return;

    static thread_local Wave wave;
    wave.count = count;
    float3 colours[kTileBlocks];
    const bool sectors = !g_samplesSpanFrames;
    for (int k = 0; k < K; ++k) {
        for (int i = 0; i < count; ++i)
            startRay(wave, i, blocks[i].origin, tracedblock::nextSampleDirection<K>(blocks[i], k, sectors));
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
