#pragma once
// Host side of the temporal indirect-light mode: owns the two history buffers
// (last frame's and this frame's, swapped every frame), the buffer of this
// frame's samples and the per-frame uniforms, and decides each frame what the
// accumulation may keep: nothing after a cut, nothing on a node that moved, and
// how small the new samples' weight may become (alphaMin while the camera, a
// node or a light changes; 1 / length once all of them have stood still for
// `stillFramesBeforeConverging` frames).
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "cuda/CommonDefs.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TopLevelBounds.h"

struct SceneAccelerationNode;

class TemporalIndirectLight {
public:
    // New samples weigh at least this while anything in the scene changes:
    // old light fades to (1 - alphaMin)^n after n frames (a third after 10,
    // 4 % after 30).
    static constexpr float kAlphaMin = 0.1f;
    // Frames everything must stand still before weights may fall below alphaMin.
    static constexpr int kStillFramesBeforeConverging = 30;

    TemporalIndirectLight();
    ~TemporalIndirectLight();
    TemporalIndirectLight(const TemporalIndirectLight&) = delete;
    TemporalIndirectLight& operator=(const TemporalIndirectLight&) = delete;

    // Sizes the buffers for a W x H image; the history starts again.
    void resize(int width, int height);
    // The next frame keeps no history (a camera cut, a mode switch, a resize).
    void reset();

    // Prepares this frame's launches: swaps the histories, compares the camera,
    // the node matrices and the lights with the last frame's, and publishes the
    // symbols of the temporal kernels.
    void beginFrame(const glm::mat4& viewProjection, const SceneAccelerationNode* nodes, uint32_t nodeCount,
                    const std::vector<CudaLight>& lights);
    // Unpublishes the samples buffer, so that frame mode's tracer writes none.
    void endFrame();

    // The history this frame wrote (tracedColumns x tracedRows texels).
    const TemporalHistoryTexel* currentHistory() const { return histories[current]; }
    const TemporalUniforms& uniforms() const { return frameUniforms; }

private:
    void freeBuffers();
    // Lists the world boxes of the nodes whose matrix changed; false when none did.
    bool collectMovedBoxes(const SceneAccelerationNode* nodes, uint32_t nodeCount);

    TemporalHistoryTexel* histories[2] = {nullptr, nullptr};
    int current = 0;
    device::float4* samples = nullptr;
    float* filterPlanes = nullptr;  // the variance-guided filter's planes
    TemporalUniforms* uniformsBuffer = nullptr;
    TemporalUniforms frameUniforms;
    int columns = 0, rows = 0;  // the traced grid
    size_t texelCount = 0;

    bool cut = true;  // the next frame keeps no history, so its comparisons with the last one are moot
    glm::mat4 previousViewProjection{1.0f};
    std::vector<glm::mat4> previousNodeMatrices;
    std::vector<CudaLight> previousLights;
    int stillFrames = 0;
    TopLevelBounds bounds;
};
