#pragma once
#include <utility>
#include <vector>

#include "assets/TextureDescription.h"
#include "bvh/SerialisedBVH.h"
#include "cuda/CommonDefs.h"
#include "cuda/IndirectLightMode.h"
#include "frame/FrameStages.h"
#include "frame/Stopwatch.h"
#include "device/GraphicsResource.h"
#include "device/Runtime.h"

class BvhManager;
class Camera;
class Framebuffer;
class SerialisedSceneAccelerationStructure;
class ShadowMapPass;
class TemporalIndirectLight;
struct FrameContext;
struct GLFWwindow;

// Host-side owner of the compute renderer: registers the G-buffer and output
// textures for interop, uploads materials, textures and the acceleration
// structure once, and per frame shades the G-buffer into the output texture
// (the kernel stages of the frame table, in its launch sequence: ray tracing
// at half resolution, two filter passes, deferred shading, and in the temporal
// mode the accumulation around the filters).
class Cuda {
public:
    // `bvhManager` (may be null: no scene) holds the acceleration structure the
    // kernels trace; `window` (may be null) keeps being presented while the
    // random numbers are seeded row by row.
    Cuda(BvhManager* bvhManager, GLFWwindow* window);
    ~Cuda();
    Cuda(const Cuda&) = delete;
    Cuda& operator=(const Cuda&) = delete;

    void initFramebuffers(Framebuffer* geometry, Framebuffer* result);
    void deInitFramebuffers();
    void resize(int width, int height);
    void initConstData();
    void initBvh();
    void initTextures();
    void updateShadowMaps(const std::vector<ShadowMapPass*>* passes);
    void updateLights();
    // The frame's compute work, seen through the frame's camera; its stage times go to the frame's sink.
    void deferredRender(const FrameContext& frame);
    void initRandomNumbers(int width, int height);

    // The indirect-light mode; a switch starts the temporal history again.
    IndirectLightMode indirectLightMode() const { return indirectLightMode_; }
    void setIndirectLightMode(IndirectLightMode mode);
    // Samples per traced pixel per frame in temporal mode: 1, 2, 4 or 6
    // (others are refused with false).
    int temporalSampleCount() const { return temporalSampleCount_; }
    bool setTemporalSampleCount(int samples);
    // The temporal mode's state; null until that mode first runs.
    const TemporalIndirectLight* temporalIndirectLight() const { return temporal; }

    // The node layout the kernels traverse.
    static int bvhLayout() { return SerialisedBVH::basicLayout; }
    static void handleCudaError(device::cudaError error);

    Framebuffer* geometryFramebuffer = nullptr;
    Framebuffer* resultFramebuffer = nullptr;
    void* materialsBuffer = nullptr;
    CudaLight* lightsBuffer = nullptr;
    CudaUniforms* uniformsBuffer = nullptr;
    int shadowMapCount = 0;
    // What each shadow map's array last read: the registration it read
    // through (null before any read) and the pass's map version then. A map
    // whose version is unchanged is not read again; `mapped` says whether this
    // frame mapped it.
    struct ShadowMapRead {
        device::cudaGraphicsResource_t resource = nullptr;
        unsigned version = 0;
        bool mapped = false;
    };
    ShadowMapRead shadowMapReads[kMaxLights];
    device::cudaArray_t textureArrays[4] = {nullptr, nullptr, nullptr, nullptr};
    void* nodesBuffer = nullptr;
    void* trisBuffer = nullptr;
    void* triIndicesBuffer = nullptr;
    void* sceneNodesBuffer = nullptr;
    void* vertexIndicesBuffer = nullptr;
    void* normalsBuffer = nullptr;
    void* texCoordsBuffer = nullptr;
    void* triangleMaterialsBuffer = nullptr;
    RayCastTexel* rayCastResults1 = nullptr;
    RayCastTexel* rayCastResults2 = nullptr;
    size_t rayCastResults1Pitch = 0;
    size_t rayCastResults2Pitch = 0;
    const std::vector<ShadowMapPass*>* shadowMapPasses = nullptr;
    void* directionVectorsBuffer = nullptr;
    void* sobolStatesBuffer = nullptr;

private:
    BvhManager* bvhManager;
    GLFWwindow* window;
    IndirectLightMode indirectLightMode_ = IndirectLightMode::Frame;
    int temporalSampleCount_ = 2;
    TemporalIndirectLight* temporal = nullptr;
    int tracedWidth = 1, tracedHeight = 1;
    unsigned cameraCutsSeen = 0;
    std::vector<CudaLight> lightRecords;  // kept between frames: refilled, never reallocated
    // Refills lightRecords from the first ten shadow-map passes.
    void buildLightRecords();
    void mapFrameResources();
    void unmapFrameResources();
    void fillUniforms(const Camera* camera);
    void bindRayCastResults(RayCastTexel* buffer, size_t pitch);
    // What every launch of a frame needs.
    struct FrameLaunch {
        int width, height;
        bool accumulating;  // the temporal mode has its history buffers
    };
    // The `launch`-th launch (0 or 1) of a kernel stage, timed into `watch`.
    void launchStage(FrameStage stage, const FrameLaunch& frame, Stopwatch& watch);
    void prepareTemporalFrame(const Camera* camera);
    void setShadowMapFiltering(device::cudaTextureFilterMode mode);
    void freeAccelerationStructure();
    // Frees the node and Woop records once the walk has its own form of every hierarchy.
    void releaseWalkedRecords(const SerialisedSceneAccelerationStructure* scene);
    void releaseShadedArrays();
    // Copies `bytes` of host data into a new device buffer; null for no data.
    static void* uploadNew(const void* data, size_t bytes);
};

// Fills one layered array from the reduced textures of a size class.
void copyTextureData(device::cudaArray* array, device::cudaExtent extent,
                     const std::vector<std::pair<TextureDescription, signed char*>>& textures);

// Interop registrations and the arrays mapped in the current frame.
extern device::cudaGraphicsResource_t g_geometry0GraphicsRes;
extern device::cudaGraphicsResource_t g_resultGraphicsRes;
extern device::cudaGraphicsResource_t g_shadowMapReses[kMaxLights];
extern device::cudaArray_t g_geometryTexture0Array;
extern device::cudaArray_t g_resultArray;
extern device::cudaArray_t g_shadowMapArrays[kMaxLights];
