#pragma once
// Hand-made inputs for the compute renderer's kernels, without GL: a W x H
// G-buffer and result array, the uniforms record, a material table, light
// records, shadow maps and the two ray-cast buffers, published through the
// same symbols and references that the host class fills every frame.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "assets/MaterialDescription.h"
#include "cuda/CommonDefs.h"
#include "cuda/RayTraceKernel.h"
#include "device/KernelInstructionSet.h"

class SerialisedSceneAccelerationStructure;

// Pins the instruction set of kernel launches for one scope.
class PinnedInstructionSet {
public:
    explicit PinnedInstructionSet(device::KernelInstructionSet set)
        : previous(device::activeKernelInstructionSet()) {
        device::useKernelInstructionSet(set);
    }
    ~PinnedInstructionSet() { device::useKernelInstructionSet(previous); }
    PinnedInstructionSet(const PinnedInstructionSet&) = delete;
    PinnedInstructionSet& operator=(const PinnedInstructionSet&) = delete;

private:
    device::KernelInstructionSet previous;
};

// A G-buffer texel: distance, signed normal bytes, albedo bytes, material index.
GeometryTexel geometryTexel(float depth, glm::ivec3 normal, glm::ivec3 colour, uint32_t material);
// A ray-cast texel: signed normal bytes, indirect colour bytes, 16-bit depth code.
RayCastTexel rayCastTexel(glm::ivec3 normal, glm::ivec3 colour, uint16_t depthCode);

// A light matrix that puts every point at the same clip position (a·w, b·w, z, w),
// so the light's sampling position and depth are chosen directly.
glm::mat4 fixedClip(float a, float b, float z, float w);

class KernelInputs {
public:
    static constexpr int kShadowMapSize = 1024;
    // Records 100 and above exist in the table and glow brightly: a kernel that
    // read one would show it.
    static constexpr int kMaterialSlots = 200;

    KernelInputs(int width, int height);
    ~KernelInputs();
    KernelInputs(const KernelInputs&) = delete;
    KernelInputs& operator=(const KernelInputs&) = delete;

    // The U and V axes are zero, so every pixel looks along `direction` from
    // `eye`: a texel of depth D describes eye + normalize(direction) · D.
    void setCamera(glm::vec3 eye, glm::vec3 direction);
    // A camera whose pixels look along direction + s·axisU + t·axisV (s, t in [-1, 1]).
    void setCamera(glm::vec3 eye, glm::vec3 direction, glm::vec3 axisU, glm::vec3 axisV);
    void setGeometry(int x, int y, const GeometryTexel& texel);
    void fillGeometry(const GeometryTexel& texel);
    MaterialDescription& material(int index) { return materials[size_t(index)]; }
    void addLight(glm::vec3 position, const glm::mat4& viewProjection);
    void fillShadowMap(int light, float m1, float m2);
    // Moments of the texels x0..x1, y0..y1 (inclusive) of one shadow map.
    void setShadowTexels(int light, int x0, int x1, int y0, int y1, float m1, float m2);
    // Uploads a two-level scene as the host class does once after start-up.
    void setScene(const SerialisedSceneAccelerationStructure& scene);
    // A layered texture array of one size class (0 to 3: 1, 2, 4, 8 texels a
    // side) whose layer i is filled with colours[i].
    void setTextureLayers(int sizeClass, const std::vector<device::uchar4>& colours);
    // The same array with texels of their own: texels[layer][row * side + column].
    void setTextureTexels(int sizeClass, const std::vector<std::vector<device::uchar4>>& texels);
    // Texel (hx, hy) of ray-cast buffer 1 (or `buffer`).
    void setRayCast(int hx, int hy, const RayCastTexel& texel, int buffer = 1);
    void fillRayCast(const RayCastTexel& texel);

    // Upload the host-side records and run one kernel as the host class does.
    device::cudaError runDeferred();
    // The ray tracer with the build's sample count, or with K samples.
    device::cudaError runRayTrace();
    template <int K>
    device::cudaError runRayTraceWithSamples();
    device::cudaError runFilter(int pass);
    // The temporal accumulation over the G-buffer, with the temporal symbols as published.
    device::cudaError runTemporalAccumulation();
    // The temporal mode's variance-guided filter over the current history.
    device::cudaError runVarianceGuidedFilter();

    device::uchar4 result(int x, int y) const;
    // Texel (hx, hy) of ray-cast buffer 1 or 2.
    RayCastTexel rayCast(int buffer, int hx, int hy) const;

    const int width, height;

private:
    void uploadRecords();
    void initRandomNumbers();
    void prepareRayTrace();
    void freeScene();
    void bindShadowMaps(device::cudaTextureFilterMode mode);
    void bindRayCastSource(RayCastTexel* buffer, size_t pitch);
    device::cudaArray_t shadowMap(int light);

    device::cudaArray_t geometry = nullptr;
    device::cudaArray_t resultArray = nullptr;
    CudaUniforms uniforms;
    CudaUniforms* uniformsBuffer = nullptr;
    std::vector<MaterialDescription> materials;
    MaterialDescription* materialsBuffer = nullptr;
    std::vector<CudaLight> lights;
    CudaLight* lightsBuffer = nullptr;
    device::cudaArray_t shadowMaps[kMaxLights] = {};
    RayCastTexel* rayCast1 = nullptr;
    RayCastTexel* rayCast2 = nullptr;
    size_t pitch1 = 0, pitch2 = 0;
    device::curandStateScrambledSobol32* sobolStates = nullptr;
    std::vector<void*> sceneBuffers;
    device::cudaArray_t textureArrays[4] = {};
};

template <int K>
device::cudaError KernelInputs::runRayTraceWithSamples() {
    prepareRayTrace();
    return launchRayTraceKernelWithSamples<K>(width, height);
}
