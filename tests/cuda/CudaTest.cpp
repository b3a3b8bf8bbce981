// The compute renderer's host class in a real GL context, without the rest of
// the program: what it uploads once, its light records and shadow-map
// registrations, and its error lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "assets/DataManager.h"
#include "assets/TextureManager.h"
#include "app/Application.h"
#include "bvh/BvhManager.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SceneTestObject.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"
#include "cuda/Cuda.h"
#include "cuda/ShadingRecords.h"
#include "cuda/RayTraceKernel.h"
#include "gl/FramebufferTexture.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

// Each test gets a fresh host object built on the application's BVH manager, drives it through
// upload calls such as initConstData, updateShadowMaps, resize and initTextures, and then inspects
// the outcome. The outcome is read back mainly through the kernel's globals, whose device pointers
// are dereferenced here like ordinary memory. Those globals and the singletons behind the scene,
// materials and textures outlive a single test, so whatever a test lends them is taken back,
// either in the test itself or in TearDown. The traced test goes furthest: it builds a real scene,
// uploads it and compares ray colours while the buffers behind them change.
class CudaTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        savedMaterials = DataManager::instance()->materialDescriptions;
        cuda.reset(new Cuda(Application::instance()->bvhManager(), nullptr));
    }
    void TearDown() override {
        // The host object goes first, while the passes whose textures it was given to register
        // still exist. Each light is then deleted through its pass, so the pass has to go last.
        cuda.reset();
        for (ShadowMapPass* pass : passes) {
            delete pass->light;
            delete pass;
        }
        DataManager::instance()->materialDescriptions = savedMaterials;
    }
    // `count` lights at distinct poses, each with its initialised shadow-map pass.
    void makeShadowMapPasses(int count) {
        for (int i = 0; i < count; ++i) {
            Light* light = new Light(nullptr);
            // Distinct poses make a record in the wrong slot fail its comparison: light 2 sits at
            // (2, 4, -2) with a rotation of 20. Numbering restarts at 0 in each call while the
            // passes are appended, so a second call repeats the poses of the first.
            light->setPosition(float(i), 2.0f * float(i), -float(i));
            light->rotateY(10.0f * float(i));
            auto* pass = new ShadowMapPass(light);
            pass->init();
            passes.push_back(pass);
        }
    }
    // True while the runtime still knows the registration.
    static bool isRegistered(cudaGraphicsResource_t resource) {
        // Setting the flags serves as a probe, with success taken as proof that the handle is
        // known. On a live registration it also leaves the map flags at none.
        return cudaGraphicsResourceSetMapFlags(resource, cudaGraphicsMapFlagsNone) == cudaSuccess;
    }

    std::unique_ptr<Cuda> cuda;
    // Owns the passes and their lights. The list is handed over by address, so a test can append
    // to it after an update and see how the host object copes with the longer list.
    std::vector<ShadowMapPass*> passes;
    std::vector<MaterialDescription> savedMaterials;
};

// The fields encode the index, so a record read back tells where it came from: material 7 has type
// 3 and exponent 7. The types cycle through 1 to 5.
MaterialDescription numberedMaterial(int i) {
    MaterialDescription d;
    d.type = 1 + i % 5;
    d.phongExponent = float(i);
    d.diffuseRGBA[0] = uint8_t(i);
    return d;
}

// Expected values are read from the light at the moment of the call, so the records must have been
// refreshed after the light's last move. The matrix is compared as 16 consecutive floats in glm's
// column order.
void expectLightRecord(const CudaLight& record, Light* light, const std::string& what) {
    glm::vec3 position = light->position();
    glm::mat4 matrix = light->camera->viewProjectionMatrix();
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(record.position[k], position[k]) << what;
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(record.viewProjection[k], (&matrix[0][0])[k]) << what;
}

// A glowing material whose colour names it, so a traced colour tells which surface a ray hit.
MaterialDescription glowingMaterial(uint8_t red, uint8_t green, uint8_t blue) {
    MaterialDescription d;
    d.type = MaterialType::Glowing;
    d.phongExponent = 1.0f;
    d.diffuseRGBA[0] = red;
    d.diffuseRGBA[1] = green;
    d.diffuseRGBA[2] = blue;
    return d;
}

// Appends a flat quad as two triangles sharing the edge a-c. The corner order decides which way
// the normal points: for the first floor quad b - a is (0, 0, 10) and c - a is (5, 0, 10), whose
// cross product (0, 50, 0) points up. The points a, b and c must not lie on one line, or there is
// no normal to normalise.
void addQuad(TriangleSoup& soup, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d) {
    // Taken before the four vertices are pushed, so the indices stay right in a soup that already
    // has some. A second quad starts at 4 and gives the triangles 4, 5, 6 and 4, 6, 7.
    const int base = soup.vertexCount();
    const glm::vec3 normal = glm::normalize(glm::cross(b - a, c - a));
    for (const glm::vec3& p : {a, b, c, d}) {
        soup.positions.push_back(p);
        soup.normals.push_back(normal);
        soup.texCoords.push_back(glm::vec2(p.x, p.z));
        soup.boundsMin = glm::min(soup.boundsMin, p);
        soup.boundsMax = glm::max(soup.boundsMax, p);
    }
    soup.vertexIndices.push_back({base, base + 1, base + 2});
    soup.vertexIndices.push_back({base, base + 2, base + 3});
    // Index 0 is used in both soups, so the floor and the block differ in colour only through the
    // number given to meshFromSoup.
    soup.triangleMaterials.push_back(0);
    soup.triangleMaterials.push_back(0);
}

// What the ray tracer sees along a grid of rays straight down over [-6, 6]^2.
std::vector<float3> tracedColours() {
    // Gives 25 x 25 = 625 colours, with ray (i, j) at index 25 i + j; ray 312 starts above the
    // origin. The tracer reads whatever is bound at the time, so calls made under different
    // bindings can be compared entry by entry.
    std::vector<float3> colours;
    for (int i = 0; i <= 24; ++i)
        for (int j = 0; j <= 24; ++j)
            colours.push_back(
                rtForColour(make_float4(-6.0f + 0.5f * float(i), 10.0f, -6.0f + 0.5f * float(j), 1.0f),
                            make_float3(0.0f, -1.0f, 0.0f)));
    return colours;
}

}  // namespace

// One scene is traced four times: as uploaded, from the arrays republished in place of the shading
// records, through the node and Woop records, and after the host arrays are released. The first
// result is the reference, and the others must equal it exactly, without a tolerance.
TEST_F(CudaTest, TheTracedSceneIsTheSameAfterTheHostCopiesAreReleased) {
    TempWorkDir workDir;  // the hierarchies' cache files land there
    DataManager::instance()->materialDescriptions = {glowingMaterial(200, 40, 10), glowingMaterial(10, 90, 250)};
    // A static floor of two steps and a moving block above it, in its own material.
    TriangleSoup floor;
    addQuad(floor, {-5, 0, -5}, {-5, 0, 5}, {0, 0, 5}, {0, 0, -5});
    addQuad(floor, {0, 0.5f, -5}, {0, 0.5f, 5}, {5, 0.5f, 5}, {5, 0.5f, -5});
    TriangleSoup block;
    addQuad(block, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1});
    std::unique_ptr<Mesh> floorMesh = meshFromSoup(floor, 0), blockMesh = meshFromSoup(block, 1);
    SceneTestObject floorObject(floorMesh.get(), glm::mat4(1.0f), true);
    // At (2, 3, 0) the block covers x from 1 to 3 and z from -1 to 1, entirely above the higher
    // floor step.
    SceneTestObject blockObject(blockMesh.get(), glm::translate(glm::mat4(1.0f), glm::vec3(2, 3, 0)), false);
    BvhManager manager;
    testing::internal::CaptureStdout();  // the builder's progress lines
    manager.createBvh({&blockObject, &floorObject}, isFrozen);
    testing::internal::GetCapturedStdout();

    BvhManager* applicationManager = Application::instance()->bvhManager();
    // The application's manager borrows the scene just for the upload. Its pointer is cleared
    // straight afterwards, because the scene belongs to the local manager, and tracing then works
    // from the device copies.
    applicationManager->sceneStructure = manager.sceneStructure;
    cuda->initConstData();
    applicationManager->sceneStructure = nullptr;
    const std::vector<float3> before = tracedColours();
    // Every hierarchy has its wide tree, so the node and Woop records are gone
    // from the device; walking them, bound again, sees the same scene.
    EXPECT_EQ(cuda->nodesBuffer, nullptr);
    EXPECT_EQ(cuda->trisBuffer, nullptr);
    EXPECT_EQ(t_nodesA.bound.base, nullptr);
    EXPECT_EQ(gd_trisA, nullptr);
    // Hits are shaded from per-slot records, so the arrays they came from are
    // gone too; published again with the records set aside, they shade alike.
    EXPECT_TRUE(gd_triIndices == nullptr && gd_vertexIndices == nullptr && gd_normals == nullptr &&
                gd_texCoords == nullptr && gd_triangleMaterials == nullptr);
    ASSERT_NE(shadingRecordOf(0), nullptr) << "a hit still finds its triangle";
    {
        const SerialisedSceneAccelerationStructure& uploaded = *manager.sceneStructure;
        std::vector<void*> buffers;
        // Takes the global by reference to a pointer of whatever type, so one lambda can publish
        // index, normal and material arrays alike. A failed ASSERT leaves just the lambda, not the
        // test. The buffers are collected so that they can be freed once the globals are cleared.
        auto publishCopy = [&buffers](auto*& pointer, const void* bytes, size_t size) {
            void* buffer = nullptr;
            ASSERT_EQ(cudaMalloc(&buffer, size), cudaSuccess);
            cudaMemcpy(buffer, bytes, size, cudaMemcpyHostToDevice);
            pointer = static_cast<std::remove_reference_t<decltype(pointer)>>(buffer);
            buffers.push_back(buffer);
        };
        publishCopy(gd_triIndices, uploaded.triIndex.data(), uploaded.triIndex.size());
        // The factors turn element counts into bytes: 12 for three 4-byte values, 8 for a pair, 4
        // for a single index. The slot table above needs none, since it is already stored as
        // bytes.
        publishCopy(gd_vertexIndices, uploaded.vertexIndices.data(), uploaded.vertexIndices.size() * 12);
        publishCopy(gd_normals, uploaded.normals.data(), uploaded.normals.size() * 12);
        publishCopy(gd_texCoords, uploaded.texCoords.data(), uploaded.texCoords.size() * 8);
        publishCopy(gd_triangleMaterials, uploaded.triangleMaterials.data(),
                    uploaded.triangleMaterials.size() * 4);
        // A null record is what sends the next trace to the arrays. Without this check the
        // comparison could pass by shading from the records a second time.
        EXPECT_EQ(shadingRecordOf(0), nullptr) << "records stand only for the arrays they came from";
        const std::vector<float3> fromArrays = tracedColours();
        // The globals are cleared before the buffers are freed, so that nothing can be read
        // through them afterwards. Clearing them also brings the shading records back into use for
        // the traces that follow.
        gd_triIndices = gd_vertexIndices = gd_triangleMaterials = nullptr;
        gd_normals = gd_texCoords = nullptr;
        for (void* buffer : buffers) cudaFree(buffer);
        ASSERT_NE(shadingRecordOf(0), nullptr) << "unpublished again, the records stand again";
        ASSERT_EQ(fromArrays.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(fromArrays[i].x == before[i].x && fromArrays[i].y == before[i].y &&
                        fromArrays[i].z == before[i].z)
                << "ray " << i;
    }
    {
        const SerialisedSceneAccelerationStructure& uploaded = *manager.sceneStructure;
        void* records = nullptr;
        void* woop = nullptr;
        ASSERT_EQ(cudaMalloc(&records, uploaded.nodes.size()), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&woop, uploaded.triWoop.size()), cudaSuccess);
        cudaMemcpy(records, uploaded.nodes.data(), uploaded.nodes.size(), cudaMemcpyHostToDevice);
        cudaMemcpy(woop, uploaded.triWoop.data(), uploaded.triWoop.size(), cudaMemcpyHostToDevice);
        // Both halves are needed for this walk: the texture supplies the nodes and the pointer
        // supplies the triangle data. They are unbound and cleared again before their memory is
        // freed, which returns later traces to the wide trees.
        cudaBindTexture(nullptr, t_nodesA, records, uploaded.nodes.size());
        gd_trisA = static_cast<float4*>(woop);
        const std::vector<float3> throughRecords = tracedColours();
        cudaUnbindTexture(t_nodesA);
        gd_trisA = nullptr;
        cudaFree(records);
        cudaFree(woop);
        ASSERT_EQ(throughRecords.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(throughRecords[i].x == before[i].x && throughRecords[i].y == before[i].y &&
                        throughRecords[i].z == before[i].z)
                << "ray " << i;
    }

    manager.releaseUploadedArrays();
    const SerialisedSceneAccelerationStructure& scene = *manager.sceneStructure;
    EXPECT_TRUE(scene.nodes.empty() && scene.triWoop.empty() && scene.triIndex.empty());
    EXPECT_TRUE(scene.vertexIndices.empty() && scene.normals.empty() && scene.texCoords.empty());
    EXPECT_TRUE(scene.triangleMaterials.empty());
    ASSERT_EQ(scene.structure->holders.size(), 2u);
    for (const TriangleBvhHolder* holder : scene.structure->holders) {
        EXPECT_EQ(holder->soup, nullptr);
        EXPECT_EQ(holder->bvh, nullptr);
    }
    // The top level still follows its objects.
    EXPECT_EQ(scene.nodeCount(), 2u);
    blockObject.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(2, 4, 0)));
    manager.updateSceneAccelerationStructure();
    // Node 0 is the block's. The inverse of a translation by (2, 4, 0) moves y by -4, and glm
    // indexes by column and then row, so that value sits at [3][1].
    EXPECT_EQ(scene.sceneAccelerationNodes[0].worldToObject[3][1], -4.0f);
    // The block returns to its first pose, since the trace below is compared with colours taken
    // when it stood there.
    blockObject.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(2, 3, 0)));
    manager.updateSceneAccelerationStructure();

    const std::vector<float3> after = tracedColours();
    ASSERT_EQ(after.size(), before.size());
    int blockHits = 0, floorHits = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x) << "ray " << i;
        EXPECT_EQ(after[i].y, before[i].y) << "ray " << i;
        EXPECT_EQ(after[i].z, before[i].z) << "ray " << i;
        // The block's blue of 250 out of 255 is about 0.98. The floor's red of 200 is about 0.78
        // and its blue of 10 about 0.04, so no ray can count for both.
        blockHits += before[i].z > 0.9f;
        floorHits += before[i].x > 0.7f && before[i].x < 1.0f && before[i].z < 0.1f;  // not the sky
    }
    // Both pieces and the sky are in view.
    EXPECT_GT(blockHits, 4);
    EXPECT_GT(floorHits, 100);
    EXPECT_LT(blockHits + floorHits, int(before.size()));
}

TEST_F(CudaTest, TheRayCastBuffersHoldOneTexelPerTracedPixel) {
    // ceil(W / 2) x ceil(H / 2): every block the ray tracer writes, no more.
    const struct {
        // Odd sizes round up because a block cut off by the border still has its first pixel: 5 x
        // 3 needs 3 columns and 2 rows.
        int width, height, columns, rows;
    } cases[] = {{1280, 768, 640, 384}, {1281, 769, 641, 385}, {5, 3, 3, 2}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        cuda->resize(c.width, c.height);
        for (RayCastTexel* buffer : {cuda->rayCastResults1, cuda->rayCastResults2}) {
            const size_t pitch = cuda->rayCastResults1Pitch;
            EXPECT_GE(pitch, size_t(c.columns) * sizeof(RayCastTexel));
            // The pitch is the distance between rows in bytes and may exceed the texels of a row.
            // The last row therefore has to reach only as far as its own texels, while room for
            // one whole row more would mean the buffer is too large.
            EXPECT_TRUE(DeviceMemory::contains(
                buffer, pitch * size_t(c.rows - 1) + size_t(c.columns) * sizeof(RayCastTexel)));
            EXPECT_FALSE(DeviceMemory::contains(buffer, pitch * size_t(c.rows + 1)));
        }
        EXPECT_EQ(cuda->rayCastResults2Pitch, cuda->rayCastResults1Pitch);
        // The kernel finds the buffers through these globals, so they have to follow each resize
        // and not keep the values of the previous size.
        EXPECT_EQ(gd_rayCastResults1, cuda->rayCastResults1);
        EXPECT_EQ(gd_rayCastResults2_pitch, cuda->rayCastResults2Pitch);
    }
}

TEST_F(CudaTest, TheMaterialTableHoldsAtMostTheFirstHundredRecords) {
    // Below, at and above the limit. Of 120 materials the last 20 are dropped; of 3, only those
    // three are compared, though the table still has its full size.
    for (int count : {3, 100, 120}) {
        SCOPED_TRACE(std::to_string(count) + " materials");
        std::vector<MaterialDescription> materials;
        for (int i = 0; i < count; ++i) materials.push_back(numberedMaterial(i));
        DataManager::instance()->materialDescriptions = materials;
        cuda->initConstData();
        ASSERT_NE(g_materials, nullptr);
        // Exactly 100 records on the device: no index below 100 reads past them.
        EXPECT_TRUE(DeviceMemory::contains(g_materials, 100 * sizeof(MaterialDescription)));
        EXPECT_FALSE(DeviceMemory::contains(g_materials, 101 * sizeof(MaterialDescription)));
        for (int i = 0; i < std::min(count, 100); ++i) {
            EXPECT_EQ(g_materials[i].phongExponent, float(i));
            EXPECT_EQ(g_materials[i].type, 1 + i % 5);
        }
    }
}

TEST_F(CudaTest, TheAccelerationStructureArraysArePublishedWhole) {
    // A hand-made scene of 256 top-level nodes (the count must not wrap to an
    // empty scene), 3 node records, 5 slots of 2 triangles over 4 vertices (the
    // last slot names a triangle the arrays do not hold).
    auto* scene = new SerialisedSceneAccelerationStructure(nullptr);
    // The 48 bytes make three records of 16 bytes. Rising values here and falling ones in the Woop
    // data make a shifted or swapped copy show up.
    for (int i = 0; i < 48; ++i) scene->nodes.push_back(uint8_t(i));
    for (int i = 0; i < 96; ++i) scene->triWoop.push_back(uint8_t(200 - i));
    // Slots 0 and 3 both name triangle 1, so their records must come out identical. The table is
    // held as raw bytes, which is why it is copied in with memcpy.
    const int32_t triangleOfSlot[5] = {1, 0, 0, 1, 7};
    scene->triIndex.resize(sizeof(triangleOfSlot));
    std::memcpy(scene->triIndex.data(), triangleOfSlot, sizeof(triangleOfSlot));
    scene->sceneAccelerationNodes.resize(256);
    for (int i = 0; i < 256; ++i) scene->sceneAccelerationNodes[size_t(i)].nodeOffset = i * 7;
    scene->vertexIndices = {{0, 1, 2}, {2, 1, 3}};
    scene->normals = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    scene->texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    scene->triangleMaterials = {4, 9};
    BvhManager* bvh = Application::instance()->bvhManager();
    bvh->sceneStructure = scene;
    cuda->initConstData();

    EXPECT_EQ(gd_sceneAccelerationNodeCount, 256u);
    EXPECT_EQ(gd_serialisedSceneAccelerationNodes[255].nodeOffset, 255 * 7);
    EXPECT_TRUE(DeviceMemory::contains(gd_serialisedSceneAccelerationNodes, 256 * sizeof(SceneAccelerationNode)));
    // Unlike in the traced scene, the node and Woop records stay on the device here. Texel 1 is
    // therefore the second record, bytes 16 to 31.
    EXPECT_EQ(t_nodesA.bound.width, 3) << "node records read as float4 texels";
    float4 second = tex1Dfetch(t_nodesA, 1);
    EXPECT_EQ(std::memcmp(&second, &scene->nodes[16], 16), 0);
    EXPECT_EQ(std::memcmp(gd_trisA, scene->triWoop.data(), 96), 0);

    // Hits are shaded from one record per slot; the arrays it holds are unpublished.
    EXPECT_TRUE(gd_triIndices == nullptr && gd_vertexIndices == nullptr && gd_normals == nullptr &&
                gd_texCoords == nullptr && gd_triangleMaterials == nullptr);
    const ShadingRecord* first = shadingRecordOf(0);
    const ShadingRecord* last = shadingRecordOf(3);
    ASSERT_TRUE(first && last);
    // Two different cases: index 5 lies past the last slot and has no record at all, whereas slot
    // 4 exists but names triangle 7 of two, so it gets a record with an invalid material.
    EXPECT_EQ(shadingRecordOf(5), nullptr);
    ASSERT_NE(shadingRecordOf(4), nullptr);
    EXPECT_EQ(shadingRecordOf(4)->material, -1) << "shaded as an invalid material";
    // Attributes are gathered in the triangle's own vertex order 2, 1, 3: normals (0, 0, 1), (1,
    // 0, 0), (0, -1, 0), then texture coordinates (0, 1), (1, 0), (1, 1), then material 9.
    const ShadingRecord expected = {
        {0, 0, 1, 1, 0, 0, 0, -1, 0}, {0, 1, 1, 0, 1, 1}, 9};  // triangle 1: vertices 2, 1, 3
    EXPECT_EQ(std::memcmp(first, &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(last, &expected, sizeof expected), 0);
    // Slot 1 names triangle 0, whose material is 4 and whose first vertex has the normal (0, 1,
    // 0), so the second float is 1.
    EXPECT_EQ(shadingRecordOf(1)->material, 4);
    EXPECT_EQ(shadingRecordOf(1)->normals[1], 1.0f);

    // The application's manager lives on into later tests, so it must let go of the scene before
    // the scene is deleted.
    bvh->sceneStructure = nullptr;
    delete scene;
}

TEST_F(CudaTest, WithoutAnAccelerationStructureTheSceneHasNoNodes) {
    // Relies on the application's manager holding no scene, which is why the tests that lend it
    // one clear the pointer again. Globals left by an earlier upload must be reset by this call.
    cuda->initConstData();
    EXPECT_EQ(gd_sceneAccelerationNodeCount, 0u);
    EXPECT_EQ(gd_serialisedSceneAccelerationNodes, nullptr);
}

TEST_F(CudaTest, ElevenShadowMapPassesGiveTenLights) {
    makeShadowMapPasses(11);
    cuda->updateShadowMaps(&passes);
    EXPECT_EQ(g_lightsCount, 10u);
    EXPECT_EQ(cuda->shadowMapCount, 10);
    // An ASSERT, because the loop below reads ten records straight from this buffer.
    ASSERT_TRUE(DeviceMemory::contains(g_lights, 10 * sizeof(CudaLight)));
    EXPECT_FALSE(DeviceMemory::contains(g_lights, 11 * sizeof(CudaLight)));
    for (int i = 0; i < 10; ++i) {
        expectLightRecord(g_lights[i], passes[size_t(i)]->light, "light " + std::to_string(i));
        ASSERT_NE(g_shadowMapReses[i], nullptr);
        EXPECT_EQ(g_shadowMapReses[i]->texture(), passes[size_t(i)]->depthBuffer()->textureId);
        EXPECT_EQ(g_shadowMapReses[i]->internalFormat(), GLenum(GL_RG32F)) << "the moments, not the depth";
        EXPECT_EQ(g_shadowMapReses[i]->registerFlags(), unsigned(cudaGraphicsRegisterFlagsReadOnly));
    }
    for (const auto& reference : g_shadowMapsTexRefs) {
        EXPECT_EQ(reference.normalized, 1);
        EXPECT_EQ(reference.filterMode, cudaFilterModeLinear);
    }
}

TEST_F(CudaTest, AnUpdateOfTheShadowMapsReplacesTheEarlierRegistrations) {
    makeShadowMapPasses(3);
    cuda->updateShadowMaps(&passes);

    // Dropping the first pass moves the others down one slot, so slot 0 must now describe pass 1.
    // A stale record or registration left in place would be caught.
    std::vector<ShadowMapPass*> two(passes.begin() + 1, passes.end());
    cuda->updateShadowMaps(&two);
    EXPECT_EQ(g_lightsCount, 2u);
    EXPECT_EQ(cuda->shadowMapCount, 2);
    for (int i = 0; i < 2; ++i) {
        expectLightRecord(g_lights[i], two[size_t(i)]->light, "light " + std::to_string(i) + " of two");
        // The handle is probed before it is dereferenced for its texture, so a registration that
        // has been dropped ends the test here.
        ASSERT_TRUE(isRegistered(g_shadowMapReses[i]));
        EXPECT_EQ(g_shadowMapReses[i]->texture(), two[size_t(i)]->depthBuffer()->textureId);
    }

    std::vector<ShadowMapPass*> none;
    // An empty list is a valid update: it leaves a null buffer and a count of zero, not the
    // records of the previous lights.
    cuda->updateShadowMaps(&none);
    EXPECT_EQ(g_lightsCount, 0u);
    EXPECT_EQ(cuda->shadowMapCount, 0);
    EXPECT_EQ(g_lights, nullptr);
}

TEST_F(CudaTest, UpdateLightsFollowsMovingLightsWithoutNewRegistrations) {
    makeShadowMapPasses(2);
    cuda->updateShadowMaps(&passes);
    // Both are remembered so that the update can be shown to rewrite the records in place. A new
    // buffer or a new registration would change one of them.
    cudaGraphicsResource_t registration = g_shadowMapReses[1];
    CudaLight* records = g_lights;

    passes[1]->light->setPosition(4.0f, 5.0f, 6.0f);
    cuda->updateLights();
    EXPECT_EQ(g_lights, records);
    EXPECT_EQ(g_shadowMapReses[1], registration);
    expectLightRecord(g_lights[1], passes[1]->light, "moved light");
    EXPECT_EQ(g_lights[1].position[0], 4.0f);
}

TEST_F(CudaTest, LightsAddedSinceTheLastShadowMapUpdateWaitForTheNext) {
    // The buffer holds the records of the shadow maps registered last; the pass
    // list it follows has grown since. The known lights still move, and no copy
    // runs past the buffer (the runtime would refuse it with an error line).
    makeShadowMapPasses(1);
    cuda->updateShadowMaps(&passes);
    makeShadowMapPasses(2);
    passes[0]->light->setPosition(4.0f, 5.0f, 6.0f);
    testing::internal::CaptureStderr();
    cuda->updateLights();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectLightRecord(g_lights[0], passes[0]->light, "the registered light");
    EXPECT_EQ(g_lightsCount, 1u);
    EXPECT_EQ(cuda->shadowMapCount, 1);

    // Once the longer list is registered, the buffer grows to three records and the waiting lights
    // appear.
    cuda->updateShadowMaps(&passes);
    EXPECT_EQ(g_lightsCount, 3u);
    expectLightRecord(g_lights[2], passes[2]->light, "a light added since");
}

TEST_F(CudaTest, FailuresArePrintedAsOneCudaErrorLine) {
    struct Case {
        cudaError status;
        std::string line;
    } cases[] = {
        {cudaSuccess, ""},
        {cudaErrorInvalidValue, std::string("CUDA error: ") + cudaGetErrorString(cudaErrorInvalidValue) + "\n"},
        {cudaErrorMemoryAllocation,
         std::string("CUDA error: ") + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n"},
    };
    // Success prints nothing, and a failure is reported without ending the program, so the loop
    // can go on to the next status. The expected text comes from the runtime, so its wording is
    // not fixed here.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Cuda::handleCudaError(c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST_F(CudaTest, TheReducedTexturesBecomeOneLayeredArrayPerSizeClass) {
    // Class 256 (1 x 1 texels): red, then green. Class 1024 (4 x 4): texel i
    // holds (i, 2i, 0, 255). Classes 512 and 2048 stay empty.
    TextureManager* textures = TextureManager::instance();
    std::vector<TextureManager::ClassTexture> saved[4];
    // Swapping the lists out leaves just the test's own textures to upload. They are swapped back
    // right after the upload, before the results are checked.
    for (int k = 0; k < 4; ++k) saved[k].swap(textures->reducedTextures[k]);
    const unsigned char red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    std::vector<std::vector<signed char>> pixels;
    auto add = [&](int sizeClass, int side, const std::vector<unsigned char>& rgba) {
        pixels.emplace_back(rgba.begin(), rgba.end());
        TextureDescription d;
        // The position within the class becomes the layer, so red is layer 0 and green layer 1.
        d.textureIndex = int(textures->reducedTextures[sizeClass].size());
        d.width = d.height = side;
        d.textureArrayNo = sizeClass;
        textures->reducedTextures[sizeClass].emplace_back(d, pixels.back().data());
    };
    // Room for all three is made first, so adding a texture never moves the earlier entries whose
    // data pointers have already been handed over.
    pixels.reserve(3);
    add(0, 1, std::vector<unsigned char>(red, red + 4));
    add(0, 1, std::vector<unsigned char>(green, green + 4));
    std::vector<unsigned char> pattern;
    for (int i = 0; i < 16; ++i) pattern.insert(pattern.end(), {uint8_t(i), uint8_t(2 * i), 0, 255});
    add(2, 4, pattern);

    cuda->initTextures();
    for (int k = 0; k < 4; ++k) textures->reducedTextures[k].swap(saved[k]);

    EXPECT_EQ(gt_textures[0].bound.layers, 2);
    EXPECT_EQ(gt_textures[1].bound.width, 0) << "an empty class stays unbound";
    EXPECT_EQ(gt_textures[2].bound.width, 4);
    EXPECT_EQ(gt_textures[3].bound.width, 0);
    for (const auto& reference : gt_textures) {
        EXPECT_EQ(reference.normalized, 1);
        EXPECT_EQ(reference.filterMode, cudaFilterModeLinear);
        EXPECT_EQ(reference.addressMode[0], cudaAddressModeWrap);
        EXPECT_EQ(reference.addressMode[1], cudaAddressModeWrap);
    }
    float4 second = tex2DLayered(gt_textures[0], 0.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(second.x, 0.0f);
    EXPECT_FLOAT_EQ(second.y, 1.0f) << "layer 1 is the second texture";
    // Texel (3, 2) is number 11, at its centre; wrapping one period away reads it too.
    for (float shift : {0.0f, 1.0f}) {
        // The coordinates are 0.875 and 0.625, and row 2, column 3 of a 4-wide image is 2 * 4 + 3
        // = 11. At a texel centre the linear filter puts its full weight on that texel; with the
        // shift, 1.875 wraps back to 0.875.
        float4 texel = tex2DLayered(gt_textures[2], 3.5f / 4.0f + shift, 2.5f / 4.0f, 0);
        EXPECT_NEAR(texel.x * 255.0f, 11.0f, 1e-3f);
        EXPECT_NEAR(texel.y * 255.0f, 22.0f, 1e-3f);
    }
}

TEST_F(CudaTest, EveryTracedPixelGetsTwoSobolSequencesFromARandomOffset) {
    // Offsets are drawn column by column for every pixel: for x, for y,
    // offset[y W + x] = rand() % (W H). Only the first pixels of 2 x 2 blocks
    // are traced; they keep their offsets, in rows of ceil(W / 2).
    const int W = 5, H = 3;
    // The same seed is set twice: first to draw the expected offsets, then for resize to repeat
    // the sequence. This works only if both call rand() in the same order, with x in the outer
    // loop, and nothing draws in between.
    std::srand(7);
    unsigned drawn[W * H];
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) drawn[y * W + x] = unsigned(std::rand()) % unsigned(W * H);
    // Indices follow y * 5 + x, so (2, 2) is 12. Odd columns and row 1 are skipped.
    const int tracedPixel[] = {0, 2, 4, 10, 12, 14};  // (0, 0), (2, 0), (4, 0), (0, 2), (2, 2), (4, 2)
    const int traced = 6;
    std::srand(7);
    cuda->resize(W, H);

    curandDirectionVectors32_t* vectors = nullptr;
    unsigned* constants = nullptr;
    ASSERT_EQ(curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6), CURAND_STATUS_SUCCESS);
    ASSERT_EQ(curandGetScrambleConstants32(&constants), CURAND_STATUS_SUCCESS);
    const size_t stateBytes = sizeof(curandStateScrambledSobol32);
    ASSERT_TRUE(DeviceMemory::contains(gd_sobolRandomNumbersStates, 2 * traced * stateBytes));
    EXPECT_FALSE(DeviceMemory::contains(gd_sobolRandomNumbersStates, (2 * traced + 1) * stateBytes))
        << "no states for pixels that are never traced";
    for (int p = 0; p < traced; ++p) {
        for (int dimension = 0; dimension < 2; ++dimension) {
            SCOPED_TRACE("traced pixel " + std::to_string(p) + ", dimension " + std::to_string(dimension));
            // The states lie dimension by dimension, six for x and then six for y: traced pixel 4
            // in dimension 1 is state 10.
            const curandStateScrambledSobol32& state = gd_sobolRandomNumbersStates[dimension * traced + p];
            EXPECT_EQ(state.i, drawn[tracedPixel[p]]);
            EXPECT_EQ(state.c, constants[dimension]);
            // A Sobol dimension has 32 direction vectors of 4 bytes each, hence 128 bytes.
            EXPECT_EQ(std::memcmp(sobolDirectionVectors(state), vectors[dimension], 128), 0);
        }
    }
    EXPECT_EQ(g_uniforms->width, W);
    EXPECT_EQ(g_uniforms->height, H);
}
