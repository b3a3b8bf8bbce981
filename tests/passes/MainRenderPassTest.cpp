// The main pass on its own in a real GL context: its G-buffer, the interop
// registrations that follow every resize, what it hands to the compute
// renderer at the end of start-up, and the G-buffer of a small scene (built by
// the test, no program started).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "app/Renderer.h"
#include "cuda/Cuda.h"
#include "cuda/CommonDefs.h"
#include "assets/Mesh.h"
#include "assets/TriangleClusters.h"
#include "gl/DeferredGeometryShader.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "scene/Skybox.h"
#include "support/GlContext.h"
#include "support/PassScene.h"
#include "support/TestFrame.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

class MainRenderPassTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        workDir.reset(new TempWorkDir());
        output = new Framebuffer(nullptr, nullptr);
        pass = new MainRenderPass(output, &shadowPasses, nullptr, nullptr);
        pass->init();
    }
    void TearDown() override {
        delete pass;
        delete output;
        for (ShadowMapPass* shadowPass : shadowPasses) {
            delete shadowPass->light;
            delete shadowPass;
        }
        workDir.reset();
    }
    void addShadowMapPass() {
        auto* shadowPass = new ShadowMapPass(new Light(nullptr));
        shadowPass->init();
        shadowPasses.push_back(shadowPass);
    }
    // Both registrations name the current textures, with the formats the kernels expect.
    void expectRegistrationsFollowTheTextures(int width, int height) {
        ASSERT_NE(g_geometry0GraphicsRes, nullptr);
        ASSERT_NE(g_resultGraphicsRes, nullptr);
        EXPECT_EQ(g_geometry0GraphicsRes->texture(), pass->gBuffer->colorTexture0->textureId);
        EXPECT_EQ(g_resultGraphicsRes->texture(), output->colorTexture0->textureId);
        EXPECT_EQ(g_geometry0GraphicsRes->internalFormat(), GLenum(GL_RGBA32UI));
        EXPECT_EQ(g_resultGraphicsRes->internalFormat(), GLenum(GL_RGBA8));
        for (cudaGraphicsResource_t resource : {g_geometry0GraphicsRes, g_resultGraphicsRes}) {
            EXPECT_EQ(resource->registerFlags(), unsigned(cudaGraphicsRegisterFlagsSurfaceLoadStore));
            EXPECT_EQ(resource->array().width(), size_t(width));
            EXPECT_EQ(resource->array().height(), size_t(height));
        }
    }

    std::unique_ptr<TempWorkDir> workDir;
    ShaderManager shaders;
    Framebuffer* output = nullptr;
    MainRenderPass* pass = nullptr;
    std::vector<ShadowMapPass*> shadowPasses;
};

}  // namespace

TEST_F(MainRenderPassTest, TheGBufferIsOneIntegerTextureOnTheOutputsDepth) {
    ASSERT_NE(pass->gBuffer, nullptr);
    ASSERT_NE(pass->cuda, nullptr);
    EXPECT_EQ(pass->gBuffer->colorTexture0->format, FramebufferTexture::RGBA32UI);
    EXPECT_EQ(pass->gBuffer->colorTexture1, nullptr);
    EXPECT_EQ(pass->gBuffer->depthTexture, output->depthTexture);
    EXPECT_EQ(output->depthTexture->parents.front(), output) << "the output framebuffer sizes the depth";
    expectRegistrationsFollowTheTextures(pass->gBuffer->width, pass->gBuffer->height);
}

TEST_F(MainRenderPassTest, AResizeGivesNewTexturesAndTheRegistrationsFollowThem) {
    addShadowMapPass();
    pass->screenResize(1280, 768);
    const GLuint oldGeometry = pass->gBuffer->colorTexture0->textureId;
    const GLuint oldResult = output->colorTexture0->textureId;
    pass->screenResize(1281, 769);
    EXPECT_NE(pass->gBuffer->colorTexture0->textureId, oldGeometry);
    EXPECT_NE(output->colorTexture0->textureId, oldResult);
    expectRegistrationsFollowTheTextures(1281, 769);
    EXPECT_EQ(output->depthTexture->width, 1281);
    EXPECT_EQ(output->depthTexture->height, 769);

    // The compute renderer's buffers of traced pixels (the first of each 2 x 2
    // block, 641 x 385 of them) follow the size too.
    Cuda* cuda = pass->cuda;
    EXPECT_GE(cuda->rayCastResults1Pitch, 641u * 8u);
    EXPECT_EQ(cuda->rayCastResults1Pitch, cuda->rayCastResults2Pitch)
        << "the filter addresses both with one pitch";
    EXPECT_TRUE(DeviceMemory::contains(cuda->rayCastResults1, cuda->rayCastResults1Pitch * 385));
    EXPECT_TRUE(DeviceMemory::contains(cuda->rayCastResults2, cuda->rayCastResults2Pitch * 385));
    EXPECT_TRUE(DeviceMemory::contains(cuda->sobolStatesBuffer,
                                       size_t(641) * 385 * 2 * sizeof(curandStateScrambledSobol32)));
    EXPECT_EQ(g_uniforms->width, 1281);
    EXPECT_EQ(g_uniforms->height, 769);

    EXPECT_EQ(shadowPasses[0]->framebuffer->width, 1024) << "shadow maps keep their size";
    EXPECT_EQ(shadowPasses[0]->framebuffer->height, 1024);
}

TEST_F(MainRenderPassTest, ThePassGoesAwayWithoutCudaErrors) {
    addShadowMapPass();
    pass->screenResize(64, 32);
    pass->applicationInitFinished(testFrame(&shaders));
    testing::internal::CaptureStderr();
    delete pass;
    pass = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MainRenderPassTest, WithoutLightsNoShadowMapsAreHandedOver) {
    pass->screenResize(64, 32);
    pass->applicationInitFinished(testFrame(&shaders));
    EXPECT_EQ(pass->uploadedShadowMapCount, 0);
    EXPECT_EQ(pass->cuda->shadowMapPasses, nullptr) << "the shadow maps were never updated";
    EXPECT_EQ(g_lightsCount, 0u);
    EXPECT_NE(g_materials, nullptr) << "the materials went to the device all the same";
}

TEST_F(MainRenderPassTest, ShadowMapsAreHandedOverWhenTheirNumberChanges) {
    addShadowMapPass();
    addShadowMapPass();
    pass->screenResize(64, 32);
    pass->applicationInitFinished(testFrame(&shaders));
    EXPECT_EQ(pass->uploadedShadowMapCount, 2);
    EXPECT_EQ(pass->cuda->shadowMapPasses, &shadowPasses);
    EXPECT_EQ(g_lightsCount, 2u);

    // Same number: no new update (the marker stays cleared).
    pass->cuda->shadowMapPasses = nullptr;
    pass->applicationInitFinished(testFrame(&shaders));
    EXPECT_EQ(pass->cuda->shadowMapPasses, nullptr);

    addShadowMapPass();
    pass->applicationInitFinished(testFrame(&shaders));
    EXPECT_EQ(pass->uploadedShadowMapCount, 3);
    EXPECT_EQ(pass->cuda->shadowMapPasses, &shadowPasses);
    EXPECT_EQ(g_lightsCount, 3u);
}

namespace {

// A sky that draws nothing, so the pixels it would cover keep the clear value.
class MeshlessSky : public Skybox {
public:
    MeshlessSky() { meshRef = nullptr; }
};

// The test's scene and a main pass over its output framebuffer, sized to the
// window and set up as at the end of start-up (without lights or a hierarchy:
// the G-buffer needs neither).
class MainRenderPassFrame : public PassSceneTest {
protected:
    void SetUp() override {
        PassSceneTest::SetUp();
        pass = new MainRenderPass(world->output, &noShadowPasses, nullptr, nullptr);
        pass->init();
        pass->screenResize(PassScene::width, PassScene::height);
        pass->applicationInitFinished(world->frame());
    }
    void TearDown() override {
        delete pass;
        PassSceneTest::TearDown();
    }
    std::vector<ShadowMapPass*> noShadowPasses;
    MainRenderPass* pass = nullptr;
};

}  // namespace

TEST_F(MainRenderPassFrame, ClearsTheIntegerGBufferToZero) {
    ObjectManager* scene = world->scene;
    Skybox* sky = scene->skybox;
    MeshlessSky noSky;
    scene->skybox = &noSky;

    const GLuint garbage[4] = {0xDEADBEEFu, 1u, 2u, 3u};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->gBuffer->framebufferId);
    glClearBufferuiv(GL_COLOR, 0, garbage);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    pass->render(world->frame());
    scene->skybox = sky;

    const size_t texels = size_t(pass->gBuffer->width) * size_t(pass->gBuffer->height);
    std::vector<uint32_t> words(texels * 4);
    glBindTexture(GL_TEXTURE_2D, pass->gBuffer->colorTexture0->textureId);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t cleared = 0;
    for (size_t i = 0; i < texels; ++i) {
        const uint32_t* t = &words[i * 4];
        if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) {
            ++cleared;
        } else {
            ASSERT_LT(t[3], kMaterialCount) << "texel " << i << " is neither cleared nor a surface";
        }
    }
    // The camera sees the sky over the floor's far edge: without the sky, zeros.
    EXPECT_GT(cleared, texels / 20);
}

namespace {

std::vector<uint32_t> gBufferWords(const MainRenderPass* pass) {
    std::vector<uint32_t> words(size_t(pass->gBuffer->width) * size_t(pass->gBuffer->height) * 4);
    glBindTexture(GL_TEXTURE_2D, pass->gBuffer->colorTexture0->textureId);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return words;
}

// The G-buffer as it is drawn with the sky before the scene: every pixel
// shades the sky, and the surfaces then cover it.
std::vector<uint32_t> gBufferWithTheSkyFirst(PassScene& world, MainRenderPass* pass) {
    Camera* camera = &world.camera;
    ObjectManager* scene = world.scene;
    pass->gBuffer->clear(Framebuffer::DepthBit);
    const GLuint zero[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->gBuffer->framebufferId);
    glClearBufferuiv(GL_COLOR, 0, zero);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    pass->gBuffer->bindForDrawing(nullptr, nullptr);
    world.shaders.activateShader(ShaderManager::ShaderName::DeferredSkyBox)->setCamera(camera);
    scene->drawSkyBox(world.frame(), camera);
    world.shaders.activateShader(ShaderManager::ShaderName::DeferredGeometry)->setCamera(camera);
    scene->drawGeometryObjects(world.frame(), camera);
    return gBufferWords(pass);
}

}  // namespace

// The sky is drawn behind the scene, so that only the pixels it shows shade it.
// The G-buffer must be exactly what the sky drawn first gives, on the
// first frame (face culling still off, as at start-up) and on a later one.
TEST_F(MainRenderPassFrame, DrawingTheSkyAfterTheSceneChangesNoTexel) {
    for (const char* frame : {"first frame", "later frame"}) {
        SCOPED_TRACE(frame);
        const GLboolean culling = glIsEnabled(GL_CULL_FACE);
        pass->rasteriseGBuffer(world->frame());
        const std::vector<uint32_t> skyLast = gBufferWords(pass);
        if (!culling) glDisable(GL_CULL_FACE);  // the state the frame started from
        const std::vector<uint32_t> skyFirst = gBufferWithTheSkyFirst(*world, pass);

        size_t sky = 0, surfaces = 0, different = 0;
        for (size_t i = 0; i < skyLast.size(); i += 4) {
            (skyLast[i + 3] == kSkyMaterialIndex ? sky : surfaces) += 1;
            different += !std::equal(&skyLast[i], &skyLast[i] + 4, &skyFirst[i]);
        }
        EXPECT_EQ(different, 0u) << "texels that differ";
        EXPECT_GT(sky, skyLast.size() / 4 / 50) << "the view shows sky";
        EXPECT_GT(surfaces, skyLast.size() / 4 / 2) << "and mostly surfaces";
    }
}

namespace {

// The G-buffer program in its reference form, drawing meshes whole.
std::unique_ptr<DeferredGeometryShader> sizeClassPerFragmentProgram() {
    auto program = std::make_unique<DeferredGeometryShader>(true);
    ShaderManager::applyCatalogueBits(ShaderManager::ShaderName::DeferredGeometry, program.get());
    program->setCapabilities(0);  // meshes drawn whole
    program->assemble();
    return program;
}

}  // namespace

// The pass draws each mesh in runs whose materials share a size class, with one
// array sampler, and skips triangle clusters outside the view; the reference
// program picks the array in every fragment and draws meshes whole. On the
// scene's frame, whose floor and panel sample arrays of two classes and whose
// floor lies partly behind the camera, the G-buffers must be the same word for
// word.
TEST_F(MainRenderPassFrame, DrawingInRunsAndSkippingClippedClustersChangesNoTexel) {
    ObjectManager* scene = world->scene;
    std::set<int> classes;
    for (Object* object : scene->geometryObjects)
        if (object->mesh())
            for (const MaterialRun& run : object->mesh()->materialRuns())
                classes.insert(DeferredGeometryShader::sizeClassOf(run.material));
    classes.erase(DeferredGeometryShader::anySizeClass);
    ASSERT_GE(classes.size(), 2u) << "the scene's meshes sample arrays of more than one size class";
    Camera* camera = &world->camera;
    const Mesh* floor = nullptr;  // the largest mesh
    for (Object* object : scene->geometryObjects)
        if (!floor || object->mesh()->numElements() > floor->numElements()) floor = object->mesh();
    std::vector<ElementRange> inView;
    floor->triangleClusters().visibleRanges(camera->viewProjectionMatrix(), &inView);
    int trianglesInView = 0;
    for (const ElementRange& range : inView) trianglesInView += range.count;
    EXPECT_GT(trianglesInView, 0);
    EXPECT_LT(trianglesInView, floor->numElements()) << "the view leaves some of the floor's clusters out";

    pass->rasteriseGBuffer(world->frame());
    const std::vector<uint32_t> byRuns = gBufferWords(pass);

    std::unique_ptr<DeferredGeometryShader> reference = sizeClassPerFragmentProgram();
    pass->gBuffer->clear(Framebuffer::DepthBit);
    const GLuint zero[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->gBuffer->framebufferId);
    glClearBufferuiv(GL_COLOR, 0, zero);
    pass->gBuffer->bindForDrawing(nullptr, nullptr);
    glEnable(GL_CULL_FACE);
    world->shaders.activateShader(reference.get());
    reference->setCamera(camera);
    scene->drawGeometryObjects(world->frame(), camera);
    world->shaders.activateShader(ShaderManager::ShaderName::DeferredSkyBox)->setCamera(camera);
    scene->drawSkyBox(world->frame(), camera);
    const std::vector<uint32_t> perFragment = gBufferWords(pass);

    size_t textured = 0, different = 0;
    for (size_t i = 0; i < byRuns.size(); i += 4) {
        const int material = byRuns[i + 3] == kSkyMaterialIndex ? -1 : int(byRuns[i + 3]);
        textured += DeferredGeometryShader::sizeClassOf(material) != DeferredGeometryShader::anySizeClass;
        different += !std::equal(&byRuns[i], &byRuns[i] + 4, &perFragment[i]);
    }
    EXPECT_EQ(different, 0u) << "texels that differ";
    EXPECT_GT(textured, byRuns.size() / 4 / 4) << "the view shows textured surfaces";
}
