#include "passes/MainRenderPass.h"

#include "cuda/Cuda.h"
#include "frame/FrameContext.h"
#include "frame/GlTimingSpan.h"
#include "frame/TimingNames.h"
#include "gl/DeferredGeometryShader.h"
#include "gl/Framebuffer.h"
#include "gl/ShaderManager.h"
#include "scene/ObjectManager.h"

MainRenderPass::~MainRenderPass() {
    delete cuda;
    delete gBuffer;
}

void MainRenderPass::init() {
    cuda = new Cuda(bvhManager, window);
    auto* gBufferColour =
        new FramebufferTexture(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA32UI, false);
    gBuffer = new Framebuffer(gBufferColour, nullptr, outputFramebuffer->depthTexture);
    cuda->initFramebuffers(gBuffer, outputFramebuffer);
}

void MainRenderPass::screenResize(int width, int height) {
    // Resizing replaces the texture names, so the interop registrations follow.
    cuda->deInitFramebuffers();
    outputFramebuffer->resize(width, height);
    gBuffer->resize(width, height);
    cuda->initFramebuffers(gBuffer, outputFramebuffer);
    cuda->resize(width, height);
}

void MainRenderPass::applicationInitFinished(const FrameContext& frame) {
    auto* geometryShader = static_cast<DeferredGeometryShader*>(
        frame.shaders->activateShader(ShaderManager::ShaderName::DeferredGeometry));
    geometryShader->loadMaterials();
    cuda->initConstData();
    if (int(shadowMapPasses->size()) != uploadedShadowMapCount) {
        uploadedShadowMapCount = int(shadowMapPasses->size());
        cuda->updateShadowMaps(shadowMapPasses);
    }
}

// An integer colour buffer must be cleared with integer values: a float clear of
// it is undefined.
void MainRenderPass::clearGBuffer() {
    gBuffer->clear(Framebuffer::DepthBit);
    const GLuint zero[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gBuffer->framebufferId);
    glClearBufferuiv(GL_COLOR, 0, zero);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void MainRenderPass::rasteriseGBuffer(const FrameContext& frame) {
    clearGBuffer();
    gBuffer->bindForDrawing(nullptr, nullptr);
    Camera* camera = frame.camera;
    ObjectManager* scene = frame.scene;

    // The scene first, the sky behind it: the sky's costly texels are shaded only
    // where no surface covers them. Surfaces are drawn with back faces culled,
    // as they were when the sky before them switched culling on.
    glEnable(GL_CULL_FACE);
    Shader* geometryShader = frame.shaders->activateShader(ShaderManager::ShaderName::DeferredGeometry);
    geometryShader->setCamera(camera);
    scene->drawGeometryObjects(frame, camera);

    Shader* skyShader = frame.shaders->activateShader(ShaderManager::ShaderName::DeferredSkyBox);
    skyShader->setCamera(camera);
    scene->drawSkyBox(frame, camera);
}

void MainRenderPass::internalRender(const FrameContext& frame) {
    {
        GlTimingSpan raster(frame.timings, TimingNames::gBufferRaster);
        rasteriseGBuffer(frame);
    }
    cuda->deferredRender(frame);
}
