/*
 * Runs the compute side of the renderer: it owns the device buffers, publishes their addresses
 * through the symbols the kernels read, and launches the kernels in the order of the frame table.
 * Materials, scene arrays and textures go up in initConstData, image-sized buffers in resize, and
 * shadow maps are registered by updateShadowMaps. Once initFramebuffers has registered the
 * G-buffer and the result, deferredRender maps them, refreshes lights, scene nodes and uniforms,
 * launches the stages of the current indirect-light mode and unmaps. A buffer that is replaced has
 * to be published again, because the kernels see only the symbols.
 */
#include "cuda/Cuda.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "assets/DataManager.h"
#include "assets/TextureManager.h"
#include "bvh/BvhManager.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "cuda/DeferredRenderKernel.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/InitRandomNumbersKernel.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/SceneWalk.h"
#include "cuda/ShadingRecords.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TemporalIndirectLight.h"
#include "cuda/VarianceGuidedFilterKernel.h"
#include "frame/FrameContext.h"
#include "frame/Stopwatch.h"
#include "frame/TimingSink.h"
#include "gl/Framebuffer.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"

using namespace device;

// The resource handles last from a registration to its unregistration. The arrays belong to a
// mapping and are fetched by mapFrameResources; a shadow map's array may serve several frames.
cudaGraphicsResource_t g_geometry0GraphicsRes = nullptr;
cudaGraphicsResource_t g_resultGraphicsRes = nullptr;
cudaGraphicsResource_t g_shadowMapReses[kMaxLights] = {};
cudaArray_t g_geometryTexture0Array = nullptr;
cudaArray_t g_resultArray = nullptr;
cudaArray_t g_shadowMapArrays[kMaxLights] = {};

namespace {

constexpr size_t kSobolStateBytes = sizeof(curandStateScrambledSobol32);

// Every stored pointer symbol is published the same way: a copy of its bytes.
template <class T, class P>
void publish(T& symbol, P pointer) {
    // What is copied is the address, not the data behind it, so a symbol goes stale as soon as its
    // buffer is freed or reallocated and must then be published again, with null if nothing
    // replaces it.
    T value = reinterpret_cast<T>(pointer);
    Cuda::handleCudaError(cudaMemcpyToSymbol(symbol, &value, sizeof(T)));
}

// Binds a surface to this frame's mapped array. A resource that could not be
// mapped leaves the surface unbound, so no kernel touches the array of an
// earlier frame, which an unregistration may have freed.
void bindSurfaceToMappedArray(SurfaceReference& surface, cudaArray_t array) {
    surface = SurfaceReference();
    cudaChannelFormatDesc format;
    if (array && cudaGetChannelDesc(&format, array) == cudaSuccess)
        Cuda::handleCudaError(cudaBindSurfaceToArray(surface, array, format));
}

}  // namespace

// Reports a failure and returns, so the caller carries on after it. Code that depends on the
// outcome has to test the status or the pointer itself, as uploadNew does.
void Cuda::handleCudaError(cudaError error) {
    if (error == cudaSuccess) return;
    std::cerr << "CUDA error: " << cudaGetErrorString(error) << std::endl;
}

// ---- Construction and framebuffers ------------------------------------------------

Cuda::Cuda(BvhManager* bvhManager, GLFWwindow* window) : bvhManager(bvhManager), window(window) {
    cudaSetDevice(0);
    handleCudaError(cudaMalloc(&uniformsBuffer, sizeof(CudaUniforms)));
    publish(g_uniforms, uniformsBuffer);
    // The uniforms buffer has to exist by now, because resize reaches initRandomNumbers, which
    // writes the image size into it. An image of 1 x 1 has one traced pixel, (1 + 1) / 2 on each
    // axis, so no buffer is asked for with zero bytes.
    resize(1, 1);
}

// Both framebuffers are kept by pointer and not owned. Every frame reads the result's width and
// height through its pointer, so they must outlive their use here. The handles are overwritten, so
// earlier registrations have to be released with deInitFramebuffers first.
void Cuda::initFramebuffers(Framebuffer* geometry, Framebuffer* result) {
    geometryFramebuffer = geometry;
    resultFramebuffer = result;
    handleCudaError(cudaGraphicsGLRegisterImage(&g_geometry0GraphicsRes, geometry->colorTexture0->textureId,
                                                geometry->colorTexture0->target,
                                                cudaGraphicsRegisterFlagsSurfaceLoadStore));
    handleCudaError(cudaGraphicsGLRegisterImage(&g_resultGraphicsRes, result->colorTexture0->textureId,
                                                result->colorTexture0->target,
                                                cudaGraphicsRegisterFlagsSurfaceLoadStore));
    // The kernels only read the G-buffer and only write the result: copy no more.
    handleCudaError(cudaGraphicsResourceSetMapFlags(g_geometry0GraphicsRes, cudaGraphicsMapFlagsReadOnly));
    handleCudaError(cudaGraphicsResourceSetMapFlags(g_resultGraphicsRes, cudaGraphicsMapFlagsWriteDiscard));
}

// The null handles tell the destructor that there is nothing left to unregister.
void Cuda::deInitFramebuffers() {
    handleCudaError(cudaGraphicsUnregisterResource(g_geometry0GraphicsRes));
    handleCudaError(cudaGraphicsUnregisterResource(g_resultGraphicsRes));
    g_geometry0GraphicsRes = nullptr;
    g_resultGraphicsRes = nullptr;
}

// Replaces everything whose size follows the image: the two ray-cast buffers, the random number
// states and, if it exists, the temporal history. The pointers are nulled after the free so that a
// failed allocation does not leave a freed address to be published. An image of 1281 x 721 gets
// buffers of 641 x 361 texels.
void Cuda::resize(int width, int height) {
    handleCudaError(cudaFree(rayCastResults1));
    handleCudaError(cudaFree(rayCastResults2));
    rayCastResults1 = rayCastResults2 = nullptr;
    // One texel per traced pixel: a quarter of the image.
    size_t rowBytes = size_t(tracedColumns(width)) * sizeof(RayCastTexel);
    handleCudaError(
        cudaMallocPitch(&rayCastResults1, &rayCastResults1Pitch, rowBytes, size_t(tracedRows(height))));
    handleCudaError(
        cudaMallocPitch(&rayCastResults2, &rayCastResults2Pitch, rowBytes, size_t(tracedRows(height))));
    // The filter addresses both buffers with the second one's pitch.
    assert(rayCastResults1Pitch == rayCastResults2Pitch && "ray-cast buffers of equal rows have equal pitches");
    publish(gd_rayCastResults1, rayCastResults1);
    handleCudaError(cudaMemcpyToSymbol(gd_rayCastResults1_pitch, &rayCastResults1Pitch, sizeof(uint64_t)));
    publish(gd_rayCastResults2, rayCastResults2);
    handleCudaError(cudaMemcpyToSymbol(gd_rayCastResults2_pitch, &rayCastResults2Pitch, sizeof(uint64_t)));
    initRandomNumbers(width, height);
    // The temporal history is created only by the first temporal frame, which takes its size from
    // these two fields; one that already exists is resized at once.
    tracedWidth = width;
    tracedHeight = height;
    if (temporal) temporal->resize(width, height);
}

// ---- Indirect-light mode -----------------------------------------------------------

void Cuda::setIndirectLightMode(IndirectLightMode mode) {
    // The history is reset even when the mode set is the one already in use, so no light gathered
    // before this call is carried on.
    indirectLightMode_ = mode;
    if (temporal) temporal->reset();
}

bool Cuda::setTemporalSampleCount(int samples) {
    // A refused count leaves the current one in force. An accepted one is read at the next ray
    // tracing launch outside Frame mode, and the history is kept.
    if (!isTemporalSampleCount(samples)) return false;
    temporalSampleCount_ = samples;
    return true;
}

// ---- Random numbers ------------------------------------------------------------------

void Cuda::initRandomNumbers(int width, int height) {
    // Counts the whole image, since it is the modulus of the offsets drawn below. An empty image
    // makes it 0, but then the loop that divides by it has no iterations.
    const size_t pixels = size_t(width) * size_t(height);
    // Two states per traced pixel: the other pixels never draw.
    const size_t tracedPixels = size_t(tracedColumns(width)) * size_t(tracedRows(height));
    handleCudaError(cudaFree(sobolStatesBuffer));
    sobolStatesBuffer = nullptr;
    // An image of 5 x 3 has 3 x 2 = 6 traced pixels and so 12 states: 0 to 5 for dimension 0, 6 to
    // 11 for dimension 1.
    handleCudaError(cudaMalloc(&sobolStatesBuffer, tracedPixels * 2 * kSobolStateBytes));
    publish(gd_sobolRandomNumbersStates, sobolStatesBuffer);

    handleCudaError(cudaFree(directionVectorsBuffer));
    directionVectorsBuffer = nullptr;
    // The 256 bytes hold the direction vectors of two dimensions, each 32 words of 4 bytes.
    handleCudaError(cudaMalloc(&directionVectorsBuffer, 256));
    curandDirectionVectors32_t* vectors = nullptr;
    if (curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6) != CURAND_STATUS_SUCCESS)
        std::cerr << "Cuda::initRandomNumbers() curandGetDirectionVectors32 didn't return status "
                     "CURAND_STATUS_SUCCESS"
                  << std::endl;
    else
        handleCudaError(cudaMemcpy(directionVectorsBuffer, vectors, 256, cudaMemcpyHostToDevice));

    // Each pixel starts its sequences at a random point, drawn column by column
    // for every pixel, so the traced ones get the numbers they always got.
    std::vector<unsigned> offsets(tracedPixels);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            // With a height of 4, pixel (2, 0) takes draw 8, counting from 0. Drawing for the
            // traced pixels alone would give it draw 2 and so another starting point.
            const unsigned offset = unsigned(std::rand()) % unsigned(pixels);
            if (x % 2 == 0 && y % 2 == 0) offsets[tracedPixelIndex(x / 2, y / 2, width)] = offset;
        }
    void* offsetsBuffer = uploadNew(offsets.data(), tracedPixels * sizeof(unsigned));

    unsigned* constants = nullptr;
    void* scrambleBuffer = nullptr;
    if (curandGetScrambleConstants32(&constants) != CURAND_STATUS_SUCCESS)
        std::cerr << "Cuda::initRandomNumbers() curandGetScrambleConstants32 didn't return status "
                     "CURAND_STATUS_SUCCESS"
                  << std::endl;
    else
        scrambleBuffer = uploadNew(constants, 2 * sizeof(unsigned));

    // The launches below run before any camera is known, so the record carries just the image size
    // and zeros; fillUniforms overwrites all of it in the next frame. Width and height are stored
    // in 16 bits, which limits each to 65535.
    CudaUniforms sizeOnly;
    sizeOnly.width = uint16_t(width);
    sizeOnly.height = uint16_t(height);
    handleCudaError(cudaMemcpy(uniformsBuffer, &sizeOnly, sizeof(CudaUniforms), cudaMemcpyHostToDevice));

    // The launches need both tables. scrambleBuffer is null when the constants were not delivered
    // and also when their upload could not allocate memory.
    if (scrambleBuffer && vectors) {
        // Each image row is a launch of its own, finished before the window's buffers are swapped,
        // so a resize to 720 rows swaps them 720 times. Without a window the swaps are left out.
        for (int row = 0; row < height; ++row) {
            launchInitRandomNumbersKernel(static_cast<unsigned(*)[32]>(directionVectorsBuffer), row,
                                          static_cast<unsigned*>(scrambleBuffer),
                                          static_cast<unsigned*>(offsetsBuffer), width);
            handleCudaError(cudaDeviceSynchronize());
            if (window) glfwSwapBuffers(window);
        }
    }
    // The launches that read these two buffers have finished, so they can go. The direction
    // vectors stay allocated until the next call or the destructor.
    handleCudaError(cudaFree(scrambleBuffer));
    handleCudaError(cudaFree(offsetsBuffer));
}

// ---- Data uploaded once -----------------------------------------------------------------

void* Cuda::uploadNew(const void* data, size_t bytes) {
    // The caller owns the buffer it gets and frees it with cudaFree. Null means that there was
    // nothing to copy or that the allocation failed, and callers publish that null as it is. A
    // failed copy is reported, but the buffer is still returned.
    if (bytes == 0) return nullptr;
    void* buffer = nullptr;
    cudaError status = cudaMalloc(&buffer, bytes);
    handleCudaError(status);
    if (status != cudaSuccess) return nullptr;
    handleCudaError(cudaMemcpy(buffer, data, bytes, cudaMemcpyHostToDevice));
    return buffer;
}

void Cuda::initConstData() {
    const std::vector<MaterialDescription>& materials = DataManager::instance()->materialDescriptions;
    // Materials beyond the table are left out and unused places keep default records: of 130
    // materials the first 100 are copied, while 30 materials leave records 30 to 99 at their
    // defaults.
    const size_t count = std::min(materials.size(), size_t(kMaterialCount));
    // Always a full table of 100 records, so an index below 100 never reads past it.
    std::vector<MaterialDescription> table(kMaterialCount);
    std::copy(materials.begin(), materials.begin() + count, table.begin());
    handleCudaError(cudaFree(materialsBuffer));
    materialsBuffer = uploadNew(table.data(), table.size() * sizeof(MaterialDescription));
    publish(g_materials, materialsBuffer);
    initBvh();
    initTextures();
}

void Cuda::freeAccelerationStructure() {
    // The loop runs over the addresses of the members so that it can null them as well. That lets
    // initBvh and the destructor both call this, whatever was freed before. The device symbols
    // keep the old addresses until the caller publishes new ones.
    for (void** buffer : {&nodesBuffer, &trisBuffer, &triIndicesBuffer, &sceneNodesBuffer, &vertexIndicesBuffer,
                          &normalsBuffer, &texCoordsBuffer, &triangleMaterialsBuffer}) {
        handleCudaError(cudaFree(*buffer));
        *buffer = nullptr;
    }
    // Records derived from the freed arrays must not stand for new ones at the same addresses.
    deriveShadingRecords(nullptr);
}

void Cuda::initBvh() {
    // Freeing first makes a missing scene come out as an empty one: every pointer published below
    // is then null and the node count is 0.
    freeAccelerationStructure();
    const SerialisedSceneAccelerationStructure* scene = bvhManager ? bvhManager->sceneStructure : nullptr;
    uint32_t nodeCount = 0;
    if (scene) {
        nodesBuffer = uploadNew(scene->nodes.data(), scene->nodes.size());
        if (nodesBuffer) handleCudaError(cudaBindTexture(nullptr, t_nodesA, nodesBuffer, scene->nodes.size()));
        trisBuffer = uploadNew(scene->triWoop.data(), scene->triWoop.size());
        triIndicesBuffer = uploadNew(scene->triIndex.data(), scene->triIndex.size());
        sceneNodesBuffer = uploadNew(scene->sceneAccelerationNodes.data(),
                                     scene->sceneAccelerationNodes.size() * sizeof(SceneAccelerationNode));
        // Sizes are passed in bytes, so element counts are multiplied here: 12 for three 4-byte
        // components, 8 for two, 4 for one. A thousand normals take 12000 bytes.
        vertexIndicesBuffer = uploadNew(scene->vertexIndices.data(), scene->vertexIndices.size() * 12);
        normalsBuffer = uploadNew(scene->normals.data(), scene->normals.size() * 12);
        texCoordsBuffer = uploadNew(scene->texCoords.data(), scene->texCoords.size() * 8);
        triangleMaterialsBuffer = uploadNew(scene->triangleMaterials.data(), scene->triangleMaterials.size() * 4);
        nodeCount = scene->nodeCount();
    }
    publish(gd_trisA, trisBuffer);
    publish(gd_triIndices, triIndicesBuffer);
    handleCudaError(cudaMemcpyToSymbol(gd_sceneAccelerationNodeCount, &nodeCount, sizeof(uint32_t)));
    publish(gd_serialisedSceneAccelerationNodes, sceneNodesBuffer);
    publish(gd_vertexIndices, vertexIndicesBuffer);
    publish(gd_normals, normalsBuffer);
    publish(gd_texCoords, texCoordsBuffer);
    publish(gd_triangleMaterials, triangleMaterialsBuffer);
    // The order matters from here on. Both derivations run while the uploaded arrays are still in
    // place, and each release then asks whether the derived form can stand for them. Where the
    // answer is no, the uploaded buffers stay and remain published.
    deriveUploadedHierarchies(scene);
    deriveShadingRecords(scene);
    releaseWalkedRecords(scene);
    releaseShadedArrays();
}

void Cuda::releaseShadedArrays() {
    // Hits are shaded from the per-slot records; the arrays they came from are a second copy.
    if (!shadingRecordsStandForThePublishedArrays()) return;
    for (void** buffer :
         {&triIndicesBuffer, &vertexIndicesBuffer, &normalsBuffer, &texCoordsBuffer, &triangleMaterialsBuffer}) {
        handleCudaError(cudaFree(*buffer));
        *buffer = nullptr;
    }
    // These members are null now, so publishing them clears the symbols and leaves the kernels no
    // address of a freed array.
    publish(gd_triIndices, triIndicesBuffer);
    publish(gd_vertexIndices, vertexIndicesBuffer);
    publish(gd_normals, normalsBuffer);
    publish(gd_texCoords, texCoordsBuffer);
    publish(gd_triangleMaterials, triangleMaterialsBuffer);
    keepShadingRecordsWithoutArrays();
}

void Cuda::releaseWalkedRecords(const SerialisedSceneAccelerationStructure* scene) {
    // The walk reads the wide trees derived from the node and Woop records;
    // when every hierarchy has one, the records are a second copy of the scene.
    if (!everyUploadedHierarchyDerived(scene)) return;
    // The texture is unbound before its memory is freed, so that it never refers to a freed
    // buffer. sceneNodesBuffer is not released with the records, because deferredRender writes the
    // current scene nodes into it every frame.
    cudaUnbindTexture(t_nodesA);
    handleCudaError(cudaFree(nodesBuffer));
    handleCudaError(cudaFree(trisBuffer));
    nodesBuffer = trisBuffer = nullptr;
    publish(gd_trisA, trisBuffer);
    keepDerivedHierarchiesWithoutRecords();
}

// Assembles all layers in one host block, because a single 3D copy fills the whole array. Texture
// i goes to layer i, and a layer without texel data stays zero. At 4 x 4 texels of 4 bytes a layer
// takes 64 bytes, so texture 3 starts at byte 192.
void copyTextureData(cudaArray* array, cudaExtent extent,
                     const std::vector<std::pair<TextureDescription, signed char*>>& textures) {
    const size_t layerBytes = extent.width * extent.height * 4;
    std::vector<unsigned char> staging(layerBytes * extent.depth, 0);
    for (size_t i = 0; i < textures.size() && i < extent.depth; ++i) {
        // A negative width or height is counted as 0 below, since converting it to size_t directly
        // would give a huge size.
        const TextureDescription& description = textures[i].first;
        // A texture copies its own texels, never more than a layer holds.
        size_t ownBytes = size_t(std::max(description.width, 0)) * size_t(std::max(description.height, 0)) * 4;
        if (textures[i].second)
            std::memcpy(&staging[i * layerBytes], textures[i].second, std::min(ownBytes, layerBytes));
    }
    cudaMemcpy3DParms copy;
    // The staging rows follow each other without padding, so the pitch is exactly the bytes of one
    // row.
    copy.srcPtr = make_cudaPitchedPtr(staging.data(), extent.width * 4, extent.width, extent.height);
    copy.dstArray = array;
    copy.extent = extent;
    copy.kind = cudaMemcpyHostToDevice;
    Cuda::handleCudaError(cudaMemcpy3D(&copy));
}

void Cuda::initTextures() {
    cudaChannelFormatDesc channels = cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned);
    TextureManager* textures = TextureManager::instance();
    for (int sizeClass = 0; sizeClass < 4; ++sizeClass) {
        const auto& list = textures->reducedTextures[sizeClass];
        if (list.empty()) continue;
        // The side doubles with the class: 1, 2, 4 and 8 texels. All layers of an array share one
        // size, which is why each class has an array and a texture reference of its own.
        const size_t side = size_t(1) << sizeClass;
        cudaExtent extent = make_cudaExtent(side, side, list.size());
        handleCudaError(cudaFreeArray(textureArrays[sizeClass]));
        // Cleared so that a failed allocation reaches the test below as null and not as the array
        // just freed.
        textureArrays[sizeClass] = nullptr;
        handleCudaError(cudaMalloc3DArray(&textureArrays[sizeClass], &channels, extent, cudaArrayLayered));
        if (!textureArrays[sizeClass]) continue;
        copyTextureData(textureArrays[sizeClass], extent, list);
        cudaChannelFormatDesc readBack;
        if (cudaGetChannelDesc(&readBack, textureArrays[sizeClass]) == cudaSuccess)
            cudaBindTextureToArray(gt_textures[sizeClass], textureArrays[sizeClass], readBack);
    }
    for (auto& reference : gt_textures) {
        // With normalised coordinates and wrapping a texture repeats beyond the unit square: a
        // coordinate of 1.25 reads the same place as 0.25.
        reference.normalized = 1;
        reference.filterMode = cudaFilterModeLinear;
        reference.addressMode[0] = reference.addressMode[1] = cudaAddressModeWrap;
    }
}

// ---- Lights and shadow maps --------------------------------------------------------------

void Cuda::buildLightRecords() {
    // This host copy feeds the device buffer and also prepareTemporalFrame. Its records follow the
    // order of the passes, so record i describes the light of shadow map i.
    std::vector<CudaLight>& records = lightRecords;
    records.clear();
    if (!shadowMapPasses) return;
    for (ShadowMapPass* pass : *shadowMapPasses) {
        // The shadow map handles, arrays and texture references have kMaxLights places, so passes
        // after the tenth get no record and no map.
        if (records.size() == size_t(kMaxLights)) break;
        CudaLight record;
        glm::vec3 position = pass->light->position();
        std::memcpy(record.position, &position[0], sizeof(record.position));
        glm::mat4 matrix = pass->light->camera->viewProjectionMatrix();
        // glm stores matrices column by column, as the record does, so the 16 floats can be copied
        // without transposing.
        std::memcpy(record.viewProjection, &matrix[0][0], sizeof(record.viewProjection));
        records.push_back(record);
    }
}

// The list is kept by pointer and read again in later frames, so it and its passes must stay alive
// until another list is set. A null list yields no records, so the registration loop below never
// dereferences it.
void Cuda::updateShadowMaps(const std::vector<ShadowMapPass*>* passes) {
    shadowMapPasses = passes;
    handleCudaError(cudaFree(lightsBuffer));
    lightsBuffer = nullptr;
    for (int i = 0; i < shadowMapCount; ++i) {
        handleCudaError(cudaGraphicsUnregisterResource(g_shadowMapReses[i]));
        g_shadowMapReses[i] = nullptr;
        // Forgetting the last read makes the next mapFrameResources map each new registration,
        // even if its pass reports the same version as the one before.
        shadowMapReads[i] = ShadowMapRead();
    }
    shadowMapCount = 0;

    buildLightRecords();
    const std::vector<CudaLight>& records = lightRecords;
    for (size_t i = 0; i < records.size(); ++i) {
        FramebufferTexture* moments = (*passes)[i]->depthBuffer();
        // shadowMapCount runs in step with i, so the handle, record and texture reference of a
        // light share one index. It advances even if the registration fails; such a map has no
        // array to bind later.
        handleCudaError(cudaGraphicsGLRegisterImage(&g_shadowMapReses[shadowMapCount], moments->textureId,
                                                    moments->target, cudaGraphicsRegisterFlagsReadOnly));
        ++shadowMapCount;
    }
    // Without lights uploadNew returns null, and the symbols then hold a null pointer together
    // with a count of 0.
    lightsBuffer = static_cast<CudaLight*>(uploadNew(records.data(), records.size() * sizeof(CudaLight)));
    publish(g_lights, lightsBuffer);
    uint32_t count = uint32_t(records.size());
    handleCudaError(cudaMemcpyToSymbol(g_lightsCount, &count, sizeof(uint32_t)));
    for (auto& reference : g_shadowMapsTexRefs) {
        reference.normalized = 1;
        reference.filterMode = cudaFilterModeLinear;
    }
}

void Cuda::updateLights() {
    // Rebuilt every frame so that moved lights reach the device. This has to happen before
    // prepareTemporalFrame, which hands the same records to the history.
    buildLightRecords();
    // The buffer holds one record per shadow map registered by the last
    // updateShadowMaps; lights added since then wait for the next one.
    const size_t count = std::min(lightRecords.size(), size_t(shadowMapCount));
    // With 3 maps registered and 5 lights in the list, records 0 to 2 are refreshed and the buffer
    // is not overrun.
    if (count == 0 || !lightsBuffer) return;
    handleCudaError(
        cudaMemcpy(lightsBuffer, lightRecords.data(), count * sizeof(CudaLight), cudaMemcpyHostToDevice));
}

void Cuda::setShadowMapFiltering(cudaTextureFilterMode mode) {
    for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = mode;
}

// ---- Per frame ---------------------------------------------------------------------------

void Cuda::mapFrameResources() {
    // An array can be fetched only while its resource is mapped, and a surface can be bound only
    // to a fetched array, which fixes the order of map, fetch and bind.
    handleCudaError(cudaGraphicsMapResources(1, &g_geometry0GraphicsRes));
    handleCudaError(cudaGraphicsMapResources(1, &g_resultGraphicsRes));
    handleCudaError(cudaGraphicsSubResourceGetMappedArray(&g_geometryTexture0Array, g_geometry0GraphicsRes, 0, 0));
    handleCudaError(cudaGraphicsSubResourceGetMappedArray(&g_resultArray, g_resultGraphicsRes, 0, 0));
    bindSurfaceToMappedArray(g_geometry0SurfRef, g_geometryTexture0Array);
    bindSurfaceToMappedArray(g_resultSurfRef, g_resultArray);

    for (int i = 0; i < shadowMapCount; ++i) {
        // A map its pass did not draw since the last read keeps the copy that read
        // made: this runtime's mapped array lives as long as the registration.
        ShadowMapRead& read = shadowMapReads[i];
        // The list belongs to the caller and may have become shorter since the maps were
        // registered. A map without a pass has no version to compare, so it is mapped every frame.
        const bool known = shadowMapPasses && size_t(i) < shadowMapPasses->size();
        const unsigned version = known ? (*shadowMapPasses)[size_t(i)]->mapVersion() : 0;
        // Mapping is skipped only if the last read succeeded on this same registration and the
        // pass has drawn nothing since. A map read at version 7 is reused while its pass still
        // reports 7 and is mapped again at 8.
        read.mapped = !(known && read.resource && read.resource == g_shadowMapReses[i] && g_shadowMapArrays[i] &&
                        version == read.version);
        if (!read.mapped) continue;
        handleCudaError(cudaGraphicsMapResources(1, &g_shadowMapReses[i]));
        handleCudaError(cudaGraphicsSubResourceGetMappedArray(&g_shadowMapArrays[i], g_shadowMapReses[i], 0, 0));
        // Without an array the resource is remembered as null, which makes the test above fail in
        // the next frame, so the mapping is tried again.
        read.resource = g_shadowMapArrays[i] ? g_shadowMapReses[i] : nullptr;
        read.version = version;
    }
    // A shadow map that could not be mapped reads as empty rather than as an old array.
    for (int i = 0; i < shadowMapCount; ++i) {
        if (g_shadowMapArrays[i])
            handleCudaError(cudaBindTextureToArray(g_shadowMapsTexRefs[i], g_shadowMapArrays[i]));
        else
            cudaUnbindTexture(g_shadowMapsTexRefs[i]);
    }
}

void Cuda::unmapFrameResources() {
    // Maps whose earlier copy was reused were not mapped in this frame, and unmapping a resource
    // that is not mapped is an error.
    for (int i = 0; i < shadowMapCount; ++i)
        if (shadowMapReads[i].mapped) handleCudaError(cudaGraphicsUnmapResources(1, &g_shadowMapReses[i]));
    handleCudaError(cudaGraphicsUnmapResources(1, &g_geometry0GraphicsRes));
    handleCudaError(cudaGraphicsUnmapResources(1, &g_resultGraphicsRes));
}

void Cuda::fillUniforms(const Camera* camera) {
    CudaUniforms uniforms;
    // The size comes from the result framebuffer, as do the launch dimensions in deferredRender,
    // so the uniforms and the grids agree.
    uniforms.width = uint16_t(resultFramebuffer->width);
    uniforms.height = uint16_t(resultFramebuffer->height);
    glm::mat4 uvw = camera->UVW();
    std::memcpy(&uniforms.axisU, &uvw[0][0], sizeof(glm::mat4));  // the four columns, 80 to 143
    glm::vec3 position = camera->position();
    uniforms.cameraPosition = make_float4(position.x, position.y, position.z, 1.0f);
    handleCudaError(cudaMemcpy(uniformsBuffer, &uniforms, sizeof(CudaUniforms), cudaMemcpyHostToDevice));
}

void Cuda::bindRayCastResults(RayCastTexel* buffer, size_t pitch) {
    // The texels are pairs of 32-bit words that must be fetched unchanged, so coordinates count
    // texels and nothing is interpolated. Both buffers take turns on this one reference, and
    // callers unbind it after their launch.
    gt_rayCastResults.normalized = 0;
    gt_rayCastResults.filterMode = cudaFilterModePoint;
    cudaChannelFormatDesc format = cudaCreateChannelDesc(32, 32, 0, 0, cudaChannelFormatKindUnsigned);
    handleCudaError(cudaBindTexture2D(nullptr, gt_rayCastResults, buffer, format,
                                      size_t(tracedColumns(resultFramebuffer->width)),
                                      size_t(tracedRows(resultFramebuffer->height)), pitch));
}

void Cuda::prepareTemporalFrame(const Camera* camera) {
    // Created on first use, so a renderer that stays in Frame mode has no history. The size is the
    // one the last resize recorded.
    if (!temporal) {
        temporal = new TemporalIndirectLight();
        temporal->resize(tracedWidth, tracedHeight);
    }
    // A pose loaded from a file is a cut: nothing seen before it continues.
    if (camera && camera->poseLoads != cameraCutsSeen) temporal->reset();
    // Remembering the count makes each load reset the history once: a change from 4 to 5 resets it
    // in this frame, and the next one compares 5 with 5.
    if (camera) cameraCutsSeen = camera->poseLoads;
    const SerialisedSceneAccelerationStructure* scene = bvhManager ? bvhManager->sceneStructure : nullptr;
    temporal->beginFrame(camera ? camera->viewProjectionMatrix() : glm::mat4(1.0f),
                         scene ? scene->sceneAccelerationNodes.data() : nullptr,
                         scene ? uint32_t(scene->sceneAccelerationNodes.size()) : 0u, lightRecords);
}

namespace {

// The kernel stages in the order of their steps in the frame table.
const std::vector<FrameStage>& launchSequence() {
    // Built on the first call and kept afterwards. A negative launchStep keeps a row out of the
    // sequence: rows with steps 2, -1 and 0 give the third row, then the first.
    static const std::vector<FrameStage> sequence = [] {
        std::vector<std::pair<int, FrameStage>> steps;
        for (size_t i = 0; i < frameStageCount; ++i) {
            const FrameStageRow& row = frameStages()[i];
            if (row.launchStep >= 0) steps.push_back({row.launchStep, row.stage});
        }
        std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FrameStage> ordered;
        for (const auto& step : steps) ordered.push_back(step.second);
        return ordered;
    }();
    return sequence;
}

}  // namespace

// Launches the runtime refuses (an empty grid) are skipped without a message.
void Cuda::launchStage(FrameStage stage, const FrameLaunch& frame, Stopwatch& watch) {
    // Texture binding and unbinding stay outside the watch, so a span covers the launch alone.
    const int width = frame.width, height = frame.height;
    switch (stage) {
    case FrameStage::RayTracing:
        watch.start();
        if (indirectLightMode_ == IndirectLightMode::Frame)
            launchRayTraceKernel(width, height);
        else
            launchRayTraceKernelWithSampleCount(temporalSampleCount_, width, height);
        watch.stop();
        break;
    case FrameStage::IndirectFilter1:
    case FrameStage::IndirectFilter2: {
        // The first pass reads the first ray-cast buffer and the second pass the second one;
        // DeferredShading then binds the first again.
        const int pass = stage == FrameStage::IndirectFilter1 ? 0 : 1;
        if (pass == 0)
            bindRayCastResults(rayCastResults1, rayCastResults1Pitch);
        else
            bindRayCastResults(rayCastResults2, rayCastResults2Pitch);
        watch.start();
        launchIndirectLightFilterKernel(pass, width, height);
        watch.stop();
        cudaUnbindTexture(gt_rayCastResults);
        break;
    }
    case FrameStage::TemporalAccumulation:
        watch.start();
        // When nothing accumulates the launch is left out, but endFrame is still called. That call
        // needs the object prepareTemporalFrame creates, so this stage must not run before it.
        if (frame.accumulating) launchTemporalAccumulationKernel(width, height);
        watch.stop();
        temporal->endFrame();  // this frame's samples are in the history now
        break;
    case FrameStage::TemporalFilter:
        // The accumulated light is filtered by its variance, not by the 9 x 9
        // filter: measured against the converged light it keeps more detail
        // and less noise at every history length from 8 frames on.
        watch.start();
        if (frame.accumulating) launchVarianceGuidedFilterKernel(width, height);
        watch.stop();
        break;
    case FrameStage::DeferredShading:
        bindRayCastResults(rayCastResults1, rayCastResults1Pitch);
        // deferredRender starts every frame with point filtering of the shadow maps. The switch to
        // linear made here lasts until the next frame sets it back.
        setShadowMapFiltering(cudaFilterModeLinear);
        watch.start();
        launchDeferredRenderKernel(width, height);
        watch.stop();
        cudaUnbindTexture(gt_rayCastResults);
        break;
    default: break;
    }
}

void Cuda::deferredRender(const FrameContext& frame) {
    // Launches return when their grid is done, so each span holds its stage's work.
    Stopwatch times[frameStageCount];
    // Mapping and unmapping are both timed on this watch and reported as one stage.
    Stopwatch& copies = times[size_t(FrameStage::InteropCopies)];
    copies.start();
    mapFrameResources();
    copies.stop();
    updateLights();
    // The nodes are sent again each frame so that changes made on the host reach the kernels.
    // initBvh sized the buffer, so a scene with more nodes has to go through initBvh before it is
    // drawn.
    if (sceneNodesBuffer && bvhManager && bvhManager->sceneStructure) {
        const auto& nodes = bvhManager->sceneStructure->sceneAccelerationNodes;
        handleCudaError(cudaMemcpy(sceneNodesBuffer, nodes.data(), nodes.size() * sizeof(SceneAccelerationNode),
                                   cudaMemcpyHostToDevice));
    }
    fillUniforms(frame.camera);

    const bool temporalMode = indirectLightMode_ == IndirectLightMode::Temporal;
    setShadowMapFiltering(cudaFilterModePoint);
    if (temporalMode) prepareTemporalFrame(frame.camera);
    // The sample pointer is tested after prepareTemporalFrame, so the answer belongs to this
    // frame. If it is null, neither the accumulation nor the variance-guided filter is launched.
    const FrameLaunch launch{resultFramebuffer->width, resultFramebuffer->height,
                             temporalMode && gd_indirectSamples != nullptr};
    for (FrameStage stage : launchSequence()) {
        // The watch of a stage skipped here never starts, and the report below applies the same
        // mode test, so no time is sent for it.
        if (!runsInMode(frameStage(stage), temporalMode)) continue;
        launchStage(stage, launch, times[size_t(stage)]);
    }

    // Unmapping hands the images back to OpenGL, so it has to wait until the last kernel has been
    // launched and is done.
    copies.start();
    unmapFrameResources();
    copies.stop();

    if (!frame.timings) return;
    for (size_t i = 0; i < frameStageCount; ++i) {
        const FrameStageRow& row = frameStages()[i];
        // Interop copies happen in both modes and are reported each time; a kernel stage is
        // reported only in a mode that runs it.
        const bool ran = row.work == StageWork::Interop ||
                         (row.work == StageWork::KernelLaunch && runsInMode(row, temporalMode));
        if (ran) frame.timings->addTiming(*row.timingName, times[i].elapsed());
    }
}

// ---- Destruction ---------------------------------------------------------------------------

Cuda::~Cuda() {
    for (int i = 0; i < shadowMapCount; ++i) handleCudaError(cudaGraphicsUnregisterResource(g_shadowMapReses[i]));
    shadowMapCount = 0;
    for (int sizeClass = 0; sizeClass < 4; ++sizeClass) {
        cudaUnbindTexture(gt_textures[sizeClass]);
        handleCudaError(cudaFreeArray(textureArrays[sizeClass]));
    }
    // As in releaseWalkedRecords, the texture lets go of the node records before
    // freeAccelerationStructure frees them.
    cudaUnbindTexture(t_nodesA);
    freeAccelerationStructure();
    for (void* buffer : {static_cast<void*>(uniformsBuffer), static_cast<void*>(lightsBuffer),
                         static_cast<void*>(rayCastResults1), static_cast<void*>(rayCastResults2),
                         sobolStatesBuffer, directionVectorsBuffer})
        handleCudaError(cudaFree(buffer));
    cudaFree(materialsBuffer);
    // Null handles mean that deInitFramebuffers has already unregistered the images, or that none
    // were registered.
    if (g_geometry0GraphicsRes) handleCudaError(cudaGraphicsUnregisterResource(g_geometry0GraphicsRes));
    if (g_resultGraphicsRes) handleCudaError(cudaGraphicsUnregisterResource(g_resultGraphicsRes));
    g_geometry0GraphicsRes = g_resultGraphicsRes = nullptr;
    // The history goes before the device reset, which destroys whatever allocations the device
    // still has; the reset therefore has to remain the last step.
    delete temporal;
    cudaDeviceReset();
}
