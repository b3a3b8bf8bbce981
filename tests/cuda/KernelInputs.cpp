/*
 * Gives a test one small frame whose inputs are set by hand, so that a single kernel can run on
 * them and its output can be read back texel by texel. The constructor allocates the buffers and
 * publishes them through the globals the kernels read. Setters either write straight into those
 * buffers or change host-side records (uniforms, materials, lights), which reach the device only
 * when a run method uploads them. Each run method uploads, binds the textures it needs, launches
 * and returns the launch's error for the test to check. Because the globals are shared and the
 * destructor clears them, two of these objects must not be alive at once.
 */
#include "KernelInputs.h"

#include <cstring>

#include <gtest/gtest.h>

#include "cuda/DeferredRenderKernel.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/SceneWalk.h"
#include "cuda/ShadingRecords.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/VarianceGuidedFilterKernel.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"

using namespace device;

GeometryTexel geometryTexel(float depth, glm::ivec3 normal, glm::ivec3 colour, uint32_t material) {
    return texel::makeGeometryTexel(depth, texel::packBytes(normal.x, normal.y, normal.z),
                                    texel::packBytes(colour.x, colour.y, colour.z), material);
}

// The colour goes in as three separate values because the texel splits it: red shares x with the
// normal bytes, while green and blue share y with the depth code. The casts do not clamp, so each
// colour component should be 0 to 255.
RayCastTexel rayCastTexel(glm::ivec3 normal, glm::ivec3 colour, uint16_t depthCode) {
    return texel::makeRayCastTexel(texel::packBytes(normal.x, normal.y, normal.z), uint32_t(colour.x),
                                   uint32_t(colour.y), uint32_t(colour.z), depthCode);
}

// Only the last column is set, so every point with w = 1 lands on the same clip position, whatever
// its coordinates. The factor w on a and b cancels in the perspective division: (0.5, -0.25, 3, 2)
// gives clip (1, -0.5, 3, 2), which divides to (0.5, -0.25, 1.5).
glm::mat4 fixedClip(float a, float b, float z, float w) {
    glm::mat4 m(0.0f);
    m[3] = glm::vec4(a * w, b * w, z, w);
    return m;
}

// Checks use EXPECT here and not ASSERT, which cannot be used in a constructor because it returns.
// A failed allocation is therefore reported while construction goes on.
KernelInputs::KernelInputs(int width, int height) : width(width), height(height), materials(kMaterialSlots) {
    cudaChannelFormatDesc texelFormat = cudaCreateChannelDesc<uint4>();
    cudaChannelFormatDesc pixelFormat = cudaCreateChannelDesc<uchar4>();
    EXPECT_EQ(cudaMallocArray(&geometry, &texelFormat, size_t(width), size_t(height), cudaArraySurfaceLoadStore),
              cudaSuccess);
    EXPECT_EQ(
        cudaMallocArray(&resultArray, &pixelFormat, size_t(width), size_t(height), cudaArraySurfaceLoadStore),
        cudaSuccess);
    EXPECT_EQ(cudaBindSurfaceToArray(g_geometry0SurfRef, geometry), cudaSuccess);
    EXPECT_EQ(cudaBindSurfaceToArray(g_resultSurfRef, resultArray), cudaSuccess);
    // A sentinel with alpha 255 shows every pixel the kernel leaves alone.
    std::vector<uchar4> sentinel(size_t(width) * size_t(height), make_uchar4(7, 7, 7, 255));
    EXPECT_EQ(cudaMemcpy2DToArray(resultArray, 0, 0, sentinel.data(), size_t(width) * 4, size_t(width) * 4,
                                  size_t(height), cudaMemcpyHostToDevice),
              cudaSuccess);

    uniforms.width = uint16_t(width);
    uniforms.height = uint16_t(height);
    EXPECT_EQ(cudaMalloc(&uniformsBuffer, sizeof(CudaUniforms)), cudaSuccess);
    g_uniforms = uniformsBuffer;
    setCamera(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f));

    // Slots below kMaterialCount keep their default-constructed record.
    for (int i = int(kMaterialCount); i < kMaterialSlots; ++i) {
        materials[size_t(i)].type = MaterialType::Glowing;
        materials[size_t(i)].phongExponent = 50.0f;
    }
    // The size is fixed here, while uploadRecords copies materials.size() records. Tests may
    // change the entries but must not grow the vector.
    EXPECT_EQ(cudaMalloc(&materialsBuffer, materials.size() * sizeof(MaterialDescription)), cudaSuccess);
    g_materials = materialsBuffer;

    // Sized as the host class sizes them: one texel per traced pixel.
    const size_t rowBytes = size_t(tracedColumns(width)) * sizeof(RayCastTexel);
    // Rows may be padded, so each buffer's pitch is kept and every access steps rows by it. No
    // texels are written here, so a test has to fill what its kernel reads.
    EXPECT_EQ(cudaMallocPitch(&rayCast1, &pitch1, rowBytes, size_t(tracedRows(height))), cudaSuccess);
    EXPECT_EQ(cudaMallocPitch(&rayCast2, &pitch2, rowBytes, size_t(tracedRows(height))), cudaSuccess);
    gd_rayCastResults1 = rayCast1;
    gd_rayCastResults2 = rayCast2;
    gd_rayCastResults1_pitch = pitch1;
    gd_rayCastResults2_pitch = pitch2;
    g_lightsCount = 0;
    initRandomNumbers();
    freeScene();  // no scene until one is set: every ray misses
}

// Two Sobol states per traced pixel as the host class makes them, each pixel
// starting at its own offset (its pixel number, so runs repeat).
void KernelInputs::initRandomNumbers() {
    // The states lie in two halves, one per random dimension: texel p has its first at p and its
    // second at traced + p. A 16 x 16 image has 64 traced texels, so 128 states.
    const size_t traced = size_t(tracedColumns(width)) * size_t(tracedRows(height));
    EXPECT_EQ(cudaMalloc(&sobolStates, 2 * traced * sizeof(curandStateScrambledSobol32)), cudaSuccess);
    gd_sobolRandomNumbersStates = sobolStates;
    curandDirectionVectors32_t* vectors = nullptr;
    unsigned* constants = nullptr;
    // ASSERT leaves this function on failure, so the null tables are not indexed below. The
    // constructor still carries on after that.
    ASSERT_EQ(curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6), CURAND_STATUS_SUCCESS);
    ASSERT_EQ(curandGetScrambleConstants32(&constants), CURAND_STATUS_SUCCESS);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            const size_t p = tracedPixelIndex(x / 2, y / 2, width);
            // The offset counts full-resolution pixels, not traced ones: in a 16-wide image,
            // traced texel (2, 1) is pixel (4, 2) and starts at 2 * 16 + 4 = 36.
            const unsigned pixel = unsigned(y * width + x);
            curand_init(vectors[0], constants[0], pixel, &sobolStates[p]);
            curand_init(vectors[1], constants[1], pixel, &sobolStates[traced + p]);
        }
}

// Runs from the constructor, before each new scene and from the destructor, so it must also work
// when nothing is loaded. Until it returns, the globals still name freed memory, so no kernel may
// run meanwhile.
void KernelInputs::freeScene() {
    for (void* buffer : sceneBuffers) cudaFree(buffer);
    sceneBuffers.clear();
    cudaUnbindTexture(t_nodesA);
    gd_sceneAccelerationNodeCount = 0;
    gd_serialisedSceneAccelerationNodes = nullptr;
    gd_trisA = nullptr;
    gd_triIndices = nullptr;
    gd_vertexIndices = nullptr;
    gd_normals = nullptr;
    gd_texCoords = nullptr;
    gd_triangleMaterials = nullptr;
    deriveUploadedHierarchies(nullptr);  // no tree may outlive its arrays
    deriveShadingRecords(nullptr);       // nor a shading record
}

namespace {

// Ownership passes to the given list, which freeScene empties. Empty input returns null before
// allocating, so such an array leaves nothing to free.
template <class T>
T* uploaded(const void* data, size_t bytes, std::vector<void*>& owned) {
    void* buffer = nullptr;
    if (bytes == 0) return nullptr;
    EXPECT_EQ(cudaMalloc(&buffer, bytes), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(buffer, data, bytes, cudaMemcpyHostToDevice), cudaSuccess);
    owned.push_back(buffer);
    return static_cast<T*>(buffer);
}

}  // namespace

// Replaces the earlier scene completely. The first three arrays pass size() as a byte count; the
// later ones are counted in elements and need the element size multiplied in.
void KernelInputs::setScene(const SerialisedSceneAccelerationStructure& scene) {
    freeScene();
    void* nodes = uploaded<void>(scene.nodes.data(), scene.nodes.size(), sceneBuffers);
    EXPECT_EQ(cudaBindTexture(nullptr, t_nodesA, nodes, scene.nodes.size()), cudaSuccess);
    gd_trisA = uploaded<float4>(scene.triWoop.data(), scene.triWoop.size(), sceneBuffers);
    gd_triIndices = uploaded<int32_t>(scene.triIndex.data(), scene.triIndex.size(), sceneBuffers);
    gd_serialisedSceneAccelerationNodes = uploaded<SceneAccelerationNode>(
        scene.sceneAccelerationNodes.data(), scene.sceneAccelerationNodes.size() * sizeof(SceneAccelerationNode),
        sceneBuffers);
    // An element is three 32-bit indices here, hence 12 bytes; a normal is three floats (12), a
    // texture coordinate two (8) and a material one index (4).
    gd_vertexIndices =
        uploaded<int32_t>(scene.vertexIndices.data(), scene.vertexIndices.size() * 12, sceneBuffers);
    gd_normals = uploaded<float>(scene.normals.data(), scene.normals.size() * 12, sceneBuffers);
    gd_texCoords = uploaded<float>(scene.texCoords.data(), scene.texCoords.size() * 8, sceneBuffers);
    gd_triangleMaterials =
        uploaded<int32_t>(scene.triangleMaterials.data(), scene.triangleMaterials.size() * 4, sceneBuffers);
    gd_sceneAccelerationNodeCount = scene.nodeCount();
    // As the program's upload does: the tracer walks the trees derived here.
    deriveUploadedHierarchies(&scene);
    deriveShadingRecords(&scene);
}

// Makes one layer per colour, each a single flat colour, so a lookup gives that colour wherever it
// falls in the layer. Size class 3 means 8 x 8, or 64 equal texels per layer.
void KernelInputs::setTextureLayers(int sizeClass, const std::vector<uchar4>& colours) {
    const size_t side = size_t(1) << sizeClass;
    std::vector<std::vector<uchar4>> texels;
    for (const uchar4& colour : colours) texels.emplace_back(side * side, colour);
    setTextureTexels(sizeClass, texels);
}

// Size classes run from 0 to 3, the range the destructor releases. Each layer must hold exactly
// side * side texels, row by row, because the layers are joined without gaps and a short one would
// shift all that follow.
void KernelInputs::setTextureTexels(int sizeClass, const std::vector<std::vector<uchar4>>& layers) {
    const size_t side = size_t(1) << sizeClass;
    cudaChannelFormatDesc format = cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned);
    cudaFreeArray(textureArrays[sizeClass]);
    EXPECT_EQ(cudaMalloc3DArray(&textureArrays[sizeClass], &format, make_cudaExtent(side, side, layers.size()),
                                cudaArrayLayered),
              cudaSuccess);
    std::vector<uchar4> texels;
    for (const std::vector<uchar4>& layer : layers) {
        EXPECT_EQ(layer.size(), side * side);
        texels.insert(texels.end(), layer.begin(), layer.end());
    }
    cudaMemcpy3DParms copy;
    // Row pitch and height together place the layers: for size class 2 a row is 16 bytes and a
    // layer starts every 64 bytes.
    copy.srcPtr = make_cudaPitchedPtr(texels.data(), side * 4, side, side);
    copy.dstArray = textureArrays[sizeClass];
    copy.extent = make_cudaExtent(side, side, layers.size());
    copy.kind = cudaMemcpyHostToDevice;
    EXPECT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
    // Must be a reference, since the settings below have to change the global the kernels sample.
    auto& reference = gt_textures[sizeClass];
    EXPECT_EQ(cudaBindTextureToArray(reference, textureArrays[sizeClass]), cudaSuccess);
    // Wrap addressing works only with normalised coordinates, so these two settings belong
    // together.
    reference.normalized = 1;
    reference.filterMode = cudaFilterModeLinear;
    reference.addressMode[0] = reference.addressMode[1] = cudaAddressModeWrap;
}

// Textures and surfaces are detached before their arrays are freed, so no binding outlives its
// memory. Shadow maps, lights and texture layers a test did not use are still null here, and
// freeing null does nothing.
KernelInputs::~KernelInputs() {
    for (auto& reference : g_shadowMapsTexRefs) cudaUnbindTexture(reference);
    cudaUnbindTexture(gt_rayCastResults);
    g_geometry0SurfRef = SurfaceReference();
    g_resultSurfRef = SurfaceReference();
    for (cudaArray_t array : shadowMaps) cudaFreeArray(array);
    cudaFreeArray(geometry);
    cudaFreeArray(resultArray);
    cudaFree(uniformsBuffer);
    cudaFree(materialsBuffer);
    cudaFree(lightsBuffer);
    cudaFree(rayCast1);
    cudaFree(rayCast2);
    cudaFree(sobolStates);
    freeScene();
    for (int sizeClass = 0; sizeClass < 4; ++sizeClass) {
        cudaUnbindTexture(gt_textures[sizeClass]);
        cudaFreeArray(textureArrays[sizeClass]);
    }
    // Nothing published may point at freed memory once the inputs are gone.
    g_uniforms = nullptr;
    g_materials = nullptr;
    g_lights = nullptr;
    gd_rayCastResults1 = gd_rayCastResults2 = nullptr;
    gd_sobolRandomNumbersStates = nullptr;
    g_lightsCount = 0;
}

// Clears axisU and axisV, so calling this after the four-argument form drops the axes set there.
// That form calls this one first and writes its axes afterwards. The change reaches the kernels at
// the next run.
void KernelInputs::setCamera(glm::vec3 eye, glm::vec3 direction) {
    uniforms.axisU = make_float4(0, 0, 0, 0);
    uniforms.axisV = make_float4(0, 0, 0, 0);
    uniforms.axisW = make_float4(direction.x, direction.y, direction.z, 0);
    uniforms.cameraPosition = make_float4(eye.x, eye.y, eye.z, 1.0f);
}

void KernelInputs::setCamera(glm::vec3 eye, glm::vec3 direction, glm::vec3 axisU, glm::vec3 axisV) {
    setCamera(eye, direction);
    uniforms.axisU = make_float4(axisU.x, axisU.y, axisU.z, 0);
    uniforms.axisV = make_float4(axisV.x, axisV.y, axisV.z, 0);
}

// The column offset is in bytes, 16 per texel, while the row is counted in rows: x = 3 starts at
// byte 48.
void KernelInputs::setGeometry(int x, int y, const GeometryTexel& texel) {
    EXPECT_EQ(cudaMemcpy2DToArray(geometry, size_t(x) * 16, size_t(y), &texel, 16, 16, 1, cudaMemcpyHostToDevice),
              cudaSuccess);
}

void KernelInputs::fillGeometry(const GeometryTexel& texel) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) setGeometry(x, y, texel);
}

// Kept on the host until the next run uploads it. The order of calls gives each light its index.
// glm stores matrices column by column, and the copy keeps that layout.
void KernelInputs::addLight(glm::vec3 position, const glm::mat4& viewProjection) {
    CudaLight light;
    std::memcpy(light.position, &position[0], sizeof(light.position));
    std::memcpy(light.viewProjection, &viewProjection[0][0], sizeof(light.viewProjection));
    lights.push_back(light);
}

// Created on first use, so lights without shadow texels have no array and bindShadowMaps passes
// over them. The index must be below kMaxLights, and the array stays owned by this object.
cudaArray_t KernelInputs::shadowMap(int light) {
    if (!shadowMaps[light]) {
        cudaChannelFormatDesc format = cudaCreateChannelDesc<float2>();
        EXPECT_EQ(cudaMallocArray(&shadowMaps[light], &format, kShadowMapSize, kShadowMapSize), cudaSuccess);
    }
    return shadowMaps[light];
}

// Both ranges include their ends: x0 = 2 and x1 = 5 cover 4 columns, which at 8 bytes a texel
// start at byte 16 and span 32 bytes. The source rows are packed, so their pitch equals the copied
// width.
void KernelInputs::setShadowTexels(int light, int x0, int x1, int y0, int y1, float m1, float m2) {
    const size_t columns = size_t(x1 - x0 + 1), rows = size_t(y1 - y0 + 1);
    std::vector<float2> texels(columns * rows, make_float2(m1, m2));
    EXPECT_EQ(cudaMemcpy2DToArray(shadowMap(light), size_t(x0) * 8, size_t(y0), texels.data(), columns * 8,
                                  columns * 8, rows, cudaMemcpyHostToDevice),
              cudaSuccess);
}

void KernelInputs::fillShadowMap(int light, float m1, float m2) {
    setShadowTexels(light, 0, kShadowMapSize - 1, 0, kShadowMapSize - 1, m1, m2);
}

// Coordinates are those of the traced, half-resolution image. The pitch is in bytes, hence the
// byte pointer: texel (3, 2) lies at 2 * pitch + 24. Any buffer number other than 1 means the
// second.
void KernelInputs::setRayCast(int hx, int hy, const RayCastTexel& texel, int buffer) {
    unsigned char* base = reinterpret_cast<unsigned char*>(buffer == 1 ? rayCast1 : rayCast2);
    const size_t pitch = buffer == 1 ? pitch1 : pitch2;
    EXPECT_EQ(cudaMemcpy(base + size_t(hy) * pitch + size_t(hx) * 8, &texel, 8, cudaMemcpyHostToDevice),
              cudaSuccess);
}

void KernelInputs::fillRayCast(const RayCastTexel& texel) {
    for (int y = 0; y < tracedRows(height); ++y)
        for (int x = 0; x < tracedColumns(width); ++x) setRayCast(x, y, texel);
}

// Comes first in every run, so edits to uniforms, materials and lights made between runs take
// effect. The light buffer is rebuilt each time because the number of lights may have changed.
void KernelInputs::uploadRecords() {
    EXPECT_EQ(cudaMemcpy(uniformsBuffer, &uniforms, sizeof(CudaUniforms), cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(materialsBuffer, materials.data(), materials.size() * sizeof(MaterialDescription),
                         cudaMemcpyHostToDevice),
              cudaSuccess);
    cudaFree(lightsBuffer);
    lightsBuffer = nullptr;
    if (!lights.empty()) {
        EXPECT_EQ(cudaMalloc(&lightsBuffer, lights.size() * sizeof(CudaLight)), cudaSuccess);
        EXPECT_EQ(
            cudaMemcpy(lightsBuffer, lights.data(), lights.size() * sizeof(CudaLight), cudaMemcpyHostToDevice),
            cudaSuccess);
    }
    // Must follow the reallocation, as the address published before has just been freed. Without
    // lights this publishes null with a count of 0.
    g_lights = lightsBuffer;
    g_lightsCount = uint32_t(lights.size());
}

// The shadow maps as the host class leaves them: normalised coordinates, clamp.
void KernelInputs::bindShadowMaps(cudaTextureFilterMode mode) {
    // The caller chooses the filter: deferred shading samples linearly, ray tracing takes single
    // texels. The settings are applied to every slot, even one without a map.
    for (int i = 0; i < kMaxLights; ++i) {
        auto& reference = g_shadowMapsTexRefs[i];
        reference.normalized = 1;
        reference.filterMode = mode;
        if (shadowMaps[i]) {
            EXPECT_EQ(cudaBindTextureToArray(reference, shadowMaps[i]), cudaSuccess);
        }
    }
}

void KernelInputs::bindRayCastSource(RayCastTexel* buffer, size_t pitch) {
    // Point sampling at whole coordinates returns each texel's bits unchanged. A texel packs
    // normal, colour and depth into two integers, and blending those would mix the fields.
    gt_rayCastResults.normalized = 0;
    gt_rayCastResults.filterMode = cudaFilterModePoint;
    EXPECT_EQ(cudaBindTexture2D(nullptr, gt_rayCastResults, buffer, cudaCreateChannelDesc<uint2>(),
                                size_t(tracedColumns(width)), size_t(tracedRows(height)), pitch),
              cudaSuccess);
}

// Shades with the indirect light held in the first ray-cast buffer, so a test sets that one or
// lets a filter pass 1 write it.
cudaError KernelInputs::runDeferred() {
    uploadRecords();
    bindShadowMaps(cudaFilterModeLinear);
    bindRayCastSource(rayCast1, pitch1);
    return launchDeferredRenderKernel(width, height);
}

// Does everything a ray trace needs short of the launch. No ray-cast texture is bound, unlike for
// shading and filtering.
void KernelInputs::prepareRayTrace() {
    uploadRecords();
    bindShadowMaps(cudaFilterModePoint);
}

cudaError KernelInputs::runRayTrace() {
    prepareRayTrace();
    return launchRayTraceKernel(width, height);
}

// The two passes go back and forth: pass 0 reads the first buffer and writes the second, and pass
// 1 reads the second and writes colours into the first. A full filter is therefore pass 0 followed
// by pass 1, with the result in the first buffer.
cudaError KernelInputs::runFilter(int pass) {
    uploadRecords();
    if (pass == 0) {
        bindRayCastSource(rayCast1, pitch1);
    } else {
        bindRayCastSource(rayCast2, pitch2);
    }
    return launchIndirectLightFilterKernel(pass, width, height);
}

// Binds no textures, so the kernel depends on what the constructor published and on the uploaded
// records. The same holds for runVarianceGuidedFilter.
cudaError KernelInputs::runTemporalAccumulation() {
    uploadRecords();
    return launchTemporalAccumulationKernel(width, height);
}

cudaError KernelInputs::runVarianceGuidedFilter() {
    uploadRecords();
    return launchVarianceGuidedFilterKernel(width, height);
}

// A pixel the kernel did not write reads (7, 7, 7, 255), the constructor's sentinel. If the copy
// itself fails, the test is marked failed and the pixel comes back as zeros.
uchar4 KernelInputs::result(int x, int y) const {
    uchar4 pixel{};
    EXPECT_EQ(
        cudaMemcpy2DFromArray(&pixel, 4, resultArray, size_t(x) * 4, size_t(y), 4, 1, cudaMemcpyDeviceToHost),
        cudaSuccess);
    return pixel;
}

// Takes traced coordinates and the same buffer numbering as setRayCast, so it reads back exactly
// the texel that call writes.
RayCastTexel KernelInputs::rayCast(int buffer, int hx, int hy) const {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(buffer == 1 ? rayCast1 : rayCast2);
    const size_t pitch = buffer == 1 ? pitch1 : pitch2;
    RayCastTexel texel{};
    EXPECT_EQ(cudaMemcpy(&texel, base + size_t(hy) * pitch + size_t(hx) * 8, 8, cudaMemcpyDeviceToHost),
              cudaSuccess);
    return texel;
}
