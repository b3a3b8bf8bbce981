/*
 * Traces the half-resolution indirect light and picks how a launch does it. A launch first boxes
 * the top-level nodes, then hands those boxes to its threads, which either trace whole tiles in
 * waves or run rayTraceBlock once per block. In the latter, each sample direction goes through
 * rtForColour, whose colours add up in the block until it is finished. The waves also fall back on
 * rtForColour for mirror hits, so a change to its shading or node order must be mirrored in the
 * wave code to keep the results equal.
 */
#include "cuda/RayTraceKernel.h"

#include "assets/MaterialDescription.h"
#include "bvh/SceneAccelerationNode.h"
#include "cuda/CommonDefs.h"
#include "cuda/DirectLight.h"
#include "cuda/HitShading.h"
#include "cuda/RayTraceWave.h"
#include "cuda/SceneWalk.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TopLevelBounds.h"
#include "cuda/TracedBlock.h"

using namespace device;
using namespace hitshading;

uint16_t rayCastDepthCode(float depth, bool macroMaterial) {
    float code = depth * (macroMaterial ? kMacroDepthScale : 1.0f) * kDepthCodeFactor;
    // The negated test sends NaN to 0 along with negative depths; converting either to uint16_t
    // directly would be undefined or wrap.
    if (!(code >= 0.0f)) return 0;
    if (code >= 65535.0f) return 65535;
    return uint16_t(code);
}

// One hit record is carried through all nodes, so hit.t only shrinks and a later node must beat
// the nearest distance so far.
float3 rtForColour(const float4& origin, const float3& direction, const TopLevelBounds* bounds) {
    const glm::vec3 worldOrigin(origin.x, origin.y, origin.z);
    const glm::vec3 worldDirection(direction.x, direction.y, direction.z);
    const glm::vec3 worldInverse(BvhTraversal::reciprocalOfClamped(direction.x),
                                 BvhTraversal::reciprocalOfClamped(direction.y),
                                 BvhTraversal::reciprocalOfClamped(direction.z));
    BvhTraversal::Hit hit;
    HitSurface surface;
    const uint32_t nodeCount = gd_sceneAccelerationNodeCount;
    const SceneAccelerationNode* nodes = gd_serialisedSceneAccelerationNodes;
    for (uint32_t n = 0; n < nodeCount; ++n) {
        if (bounds && !bounds->mayHit(n, worldOrigin, worldInverse, hit.t)) continue;
        const SceneAccelerationNode& node = nodes[n];
        const BvhTraversal::Ray ray = BvhTraversal::makeObjectRay(node.worldToObject, worldOrigin, worldDirection);
        const float before = hit.t;
        walkUploadedHierarchy(node.nodeOffset, ray, hit);
        // Shading happens inside the loop because a mirror leaves surface.colour as the previous
        // shaded hit set it, or black if there was none. Shading just the final hit would lose
        // that colour.
        if (hit.t < before && hit.t < kMissDistance) shadeHit(node.worldToObject, hit, surface);
    }
    if (!(hit.t < kMissDistance)) return kSkyColour;
    if (surface.invalidMaterial) return kInvalidMaterialColour;

    // The shading point is pulled back along the ray, then pushed out along the normal: a hit at t
    // = 2 starts from 1.995 before the 0.014 push.
    const float back = hit.t - kPullBack;
    const float4 Q = make_float4(origin.x + direction.x * back + kPushOut * surface.normal.x,
                                 origin.y + direction.y * back + kPushOut * surface.normal.y,
                                 origin.z + direction.z * back + kPushOut * surface.normal.z, 1.0f);
    const float3 direct = directlight::lightSurface(Q, surface.normal, surface.colour, false);
    return surface.colour * surface.glow + direct;
}

float3 rtForColour(const float4& origin, const float3& direction) {
    return rtForColour(origin, direction, nullptr);
}

template <int K>
void rayTraceBlock(int bx, int by, const TopLevelBounds* bounds) {
    tracedblock::TracedBlock block;
    if (!tracedblock::startTracedBlock(bx, by, block)) return;
    // When samples span frames, sample k is not tied to sector k of K.
    const bool sectors = !g_samplesSpanFrames;
    for (int k = 0; k < K; ++k)
        block.sum += rtForColour(block.origin, tracedblock::nextSampleDirection<K>(block, k, sectors), bounds);
    tracedblock::finishTracedBlock<K>(block);
}

namespace {

RayTracePath activePath = RayTracePath::Waves;

}  // namespace

void useRayTracePath(RayTracePath path) { activePath = path; }
RayTracePath activeRayTracePath() { return activePath; }

template <int K>
cudaError launchRayTraceKernelWithSamples(int width, int height) {
    dim3 block(kRayTraceTileWidth, kRayTraceTileHeight, 1);
    // Halving gives blocks and the division rounds up to whole tiles: width 100 makes 50 blocks
    // and (50 + 15) / 16 = 4 tile columns, the last only partly filled.
    dim3 grid((unsigned(width / 2) + kRayTraceTileWidth - 1) / kRayTraceTileWidth,
              (unsigned(height / 2) + kRayTraceTileHeight - 1) / kRayTraceTileHeight, 1);
    // The node matrices may have moved since the last launch: box them anew.
    static TopLevelBounds bounds;
    // This must precede both launches, since their threads cull nodes through the shared pointer.
    bounds.build(gd_serialisedSceneAccelerationNodes, gd_sceneAccelerationNodeCount);
    const TopLevelBounds* shared = &bounds;
    if (activePath == RayTracePath::OneRayAtATime)
        return launch(grid, block,
                      [shared](const ThreadContext& t) { rayTraceBlock<K>(t.globalX(), t.globalY(), shared); });
    // One call per tile of blocks: the tile is traced in waves.
    return launch(grid, dim3(1, 1, 1), [shared](const ThreadContext& t) {
        // With one thread per launch block, blockIdx counts tiles here, whereas the other path
        // passes globalX and globalY as traced-block coordinates.
        rayTraceTile<K>(int(t.blockIdx.x), int(t.blockIdx.y), shared);
    });
}

bool isTemporalSampleCount(int samples) {
    for (int count : kTemporalSampleCounts)
        if (samples == count) return true;
    return false;
}

// The cases must match kTemporalSampleCounts: a count added there also needs a case here and
// instantiations in both this file and the wave's.
cudaError launchRayTraceKernelWithSampleCount(int samples, int width, int height) {
    switch (samples) {
    case 1: return launchRayTraceKernelWithSamples<1>(width, height);
    case 2: return launchRayTraceKernelWithSamples<2>(width, height);
    case 4: return launchRayTraceKernelWithSamples<4>(width, height);
    case 6: return launchRayTraceKernelWithSamples<6>(width, height);
    default: return cudaErrorInvalidValue;
    }
}

// The program's builds, the temporal mode's sample counts and the tests use these.
template void rayTraceBlock<1>(int, int, const TopLevelBounds*);
template void rayTraceBlock<2>(int, int, const TopLevelBounds*);
template void rayTraceBlock<4>(int, int, const TopLevelBounds*);
template void rayTraceBlock<6>(int, int, const TopLevelBounds*);
template cudaError launchRayTraceKernelWithSamples<1>(int, int);
template cudaError launchRayTraceKernelWithSamples<2>(int, int);
template cudaError launchRayTraceKernelWithSamples<4>(int, int);
template cudaError launchRayTraceKernelWithSamples<6>(int, int);
#if PYRELLE_INDIRECT_SAMPLES != 1 && PYRELLE_INDIRECT_SAMPLES != 2 && PYRELLE_INDIRECT_SAMPLES != 4 && \
    PYRELLE_INDIRECT_SAMPLES != 6
// Needed only for a build-time count outside 1, 2, 4 and 6; without the guard, a count of 6 would
// be explicitly instantiated twice.
template void rayTraceBlock<indirectSampleCount>(int, int, const TopLevelBounds*);
template cudaError launchRayTraceKernelWithSamples<indirectSampleCount>(int, int);
#endif
