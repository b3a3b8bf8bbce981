/*
 * Prepares the temporal launches of each frame and carries their state to the next. beginFrame
 * allocates on first use, swaps the histories, compares the scene with stored copies, uploads the
 * uniforms and publishes the symbols; endFrame withdraws the samples buffer once tracing is over.
 * resize only frees and records the size, so without it beginFrame has nothing to allocate. The
 * flag cut links them: reset raises it, and beginFrame passes it on as historyValid and lowers it
 * once every buffer exists.
 */
#include "cuda/TemporalIndirectLight.h"

#include <cmath>
#include <cstring>

#include "bvh/SceneAccelerationNode.h"
#include "cuda/Cuda.h"
#include "cuda/VarianceGuidedFilterKernel.h"

using namespace device;

namespace {

// T is deduced from both arguments, so callers cast nullptr to the symbol's exact type; a bare
// nullptr would not compile.
template <class T>
void publish(T& symbol, T value) {
    Cuda::handleCudaError(cudaMemcpyToSymbol(symbol, &value, sizeof(T)));
}

// The comparison is bytewise and in order, so the same lights in another order count as a change.
// The empty test keeps memcmp away from a data pointer that may be null.
bool sameLights(const std::vector<CudaLight>& a, const std::vector<CudaLight>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(CudaLight)) == 0);
}

}  // namespace

TemporalIndirectLight::TemporalIndirectLight() {
    Cuda::handleCudaError(cudaMalloc(&uniformsBuffer, sizeof(TemporalUniforms)));
}

TemporalIndirectLight::~TemporalIndirectLight() {
    freeBuffers();
    Cuda::handleCudaError(cudaFree(uniformsBuffer));
    publish(g_temporalUniforms, static_cast<const TemporalUniforms*>(nullptr));
}

void TemporalIndirectLight::freeBuffers() {
    for (TemporalHistoryTexel*& history : histories) {
        Cuda::handleCudaError(cudaFree(history));
        history = nullptr;
    }
    Cuda::handleCudaError(cudaFree(samples));
    // beginFrame takes a null samples pointer as its sign to allocate the whole set again.
    samples = nullptr;
    Cuda::handleCudaError(cudaFree(filterPlanes));
    filterPlanes = nullptr;
    publish(g_varianceFilterPlanes, VarianceFilterPlanes{});
    publish(gd_indirectSamples, static_cast<float4*>(nullptr));
    publish(gd_temporalHistoryPrevious, static_cast<const TemporalHistoryTexel*>(nullptr));
    publish(gd_temporalHistoryCurrent, static_cast<TemporalHistoryTexel*>(nullptr));
}

void TemporalIndirectLight::resize(int width, int height) {
    freeBuffers();
    columns = tracedColumns(width);
    rows = tracedRows(height);
    texelCount = size_t(columns) * size_t(rows);
    reset();
}

void TemporalIndirectLight::reset() { cut = true; }

bool TemporalIndirectLight::collectMovedBoxes(const SceneAccelerationNode* nodes, uint32_t nodeCount) {
    frameUniforms.movedBoxCount = 0;
    const bool sameNodes = previousNodeMatrices.size() == nodeCount;
    bool moved = !sameNodes;
    bool boxesBuilt = false;
    for (uint32_t n = 0; n < nodeCount && sameNodes; ++n) {
        if (nodes[n].worldToObject == previousNodeMatrices[n]) continue;
        moved = true;
        // The boxes are built at the first node that moved, so a frame in which nothing moves pays
        // only for the matrix comparisons.
        if (!boxesBuilt) {
            bounds.build(nodes, nodeCount);
            boxesBuilt = true;
        }
        glm::vec3 lo, hi;
        if (frameUniforms.movedBoxCount >= uint32_t(kMaxMovedBoxes) || !bounds.box(n, lo, hi)) {
            // The count 33 is a marker beyond the 32 entries of the array, so it must not be used
            // as a number of boxes to read.
            frameUniforms.movedBoxCount = kMaxMovedBoxes + 1;  // unknown or too many: keep nothing
            break;
        }
        float* box = frameUniforms.movedBoxes[frameUniforms.movedBoxCount++];
        box[0] = lo.x, box[1] = lo.y, box[2] = lo.z, box[3] = hi.x, box[4] = hi.y, box[5] = hi.z;
    }
    // This runs after an early break too, so the next frame compares all nodes with this frame's
    // matrices.
    previousNodeMatrices.resize(nodeCount);
    for (uint32_t n = 0; n < nodeCount; ++n) previousNodeMatrices[n] = nodes[n].worldToObject;
    return moved;
}

void TemporalIndirectLight::beginFrame(const glm::mat4& viewProjection, const SceneAccelerationNode* nodes,
                                       uint32_t nodeCount, const std::vector<CudaLight>& lights) {
    if (!samples && texelCount > 0) {
        Cuda::handleCudaError(cudaMalloc(&samples, texelCount * sizeof(float4)));
        for (TemporalHistoryTexel*& history : histories) {
            Cuda::handleCudaError(cudaMalloc(&history, texelCount * sizeof(TemporalHistoryTexel)));
            if (history) Cuda::handleCudaError(cudaMemset(history, 0, texelCount * sizeof(TemporalHistoryTexel)));
        }
        const size_t planeBytes = varianceFilterPlaneFloats(columns, rows) * sizeof(float) * kVarianceFilterPlaneCount;
        Cuda::handleCudaError(cudaMalloc(&filterPlanes, planeBytes));
        if (filterPlanes) Cuda::handleCudaError(cudaMemset(filterPlanes, 0, planeBytes));  // the margins stay 0
        cut = true;
    }
    // The history written last frame becomes histories[1 - current], the one to read, and the
    // older one is overwritten.
    current = 1 - current;

    // Called on its own line because the || below could skip it when the camera moved, leaving the
    // box list and the stored matrices stale.
    const bool nodesMoved = collectMovedBoxes(nodes, nodeCount);
    const bool changed =
        viewProjection != previousViewProjection || nodesMoved || !sameLights(lights, previousLights);
    // After a cut the count starts at 30, so the limit is 4096 at once. A later change sets it to
    // 0 and the limit to 1 / 0.1 = 10, until the 30th unchanged frame in a row brings 4096 back.
    if (cut)
        stillFrames = kStillFramesBeforeConverging;  // nothing old can linger after a cut
    else
        stillFrames = changed ? 0 : stillFrames + 1;

    frameUniforms.lengthLimit =
        stillFrames >= kStillFramesBeforeConverging ? temporal::kConvergedLengthLimit : 1.0f / kAlphaMin;
    frameUniforms.historyValid = cut ? 0u : 1u;
    // This must precede the assignment further down that replaces the stored camera with this
    // frame's.
    std::memcpy(frameUniforms.previousViewProjection, &previousViewProjection[0][0], sizeof(float) * 16);
    Cuda::handleCudaError(
        cudaMemcpy(uniformsBuffer, &frameUniforms, sizeof(TemporalUniforms), cudaMemcpyHostToDevice));

    // If one allocation failed, all the buffer symbols are published as null together, so no
    // kernel sees a partial set.
    const bool buffersReady = samples && histories[0] && histories[1] && filterPlanes;
    publish(g_temporalUniforms, static_cast<const TemporalUniforms*>(uniformsBuffer));
    publish(g_samplesSpanFrames, 1u);

    publish(gd_indirectSamples, buffersReady ? samples : static_cast<float4*>(nullptr));
    publish(gd_temporalHistoryPrevious,
            buffersReady ? static_cast<const TemporalHistoryTexel*>(histories[1 - current]) : nullptr);
    publish(gd_temporalHistoryCurrent,
            buffersReady ? histories[current] : static_cast<TemporalHistoryTexel*>(nullptr));
    publish(g_varianceFilterPlanes, buffersReady ? varianceFilterPlanesIn(filterPlanes, columns, rows) : VarianceFilterPlanes{});

    previousViewProjection = viewProjection;
    previousLights = lights;
    // While a buffer is lacking the cut stays pending, since no history was written for the next
    // frame to keep.
    cut = !buffersReady;
}

void TemporalIndirectLight::endFrame() {
    publish(gd_indirectSamples, static_cast<float4*>(nullptr));
    publish(g_samplesSpanFrames, 0u);
}
