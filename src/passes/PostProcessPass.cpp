#include "passes/PostProcessPass.h"

#include <algorithm>

#include "frame/FrameContext.h"
#include "gl/Framebuffer.h"
#include "gl/FramebufferTexture.h"
#include "gl/PostProcessStepShader.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/LensFlare.h"
#include "scene/ObjectManager.h"

namespace {

// Modes of the bloom program's fragment stage.
const int glareMode = 1;
const int bloomCompositeMode = 2;
const int bloomBrightPassMode = 3;
const int bloomBlurMode = 4;

}  // namespace

PostProcessPass::~PostProcessPass() {
    delete lensFlare;
    // Each framebuffer takes its textures with it.
    delete fullFramebuffer;
    delete halfRectFramebuffer;
    delete half2DFramebuffer;
    for (Shader* step : steps) delete step;
    if (sunQuery) glDeleteQueries(1, &sunQuery);
}

// ---- Set-up --------------------------------------------------------------------

void PostProcessPass::init() {
    lensFlare = new LensFlare(glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
    fullTexture =
        new FramebufferTexture(GL_TEXTURE_RECTANGLE, GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA8, false);
    halfRectTexture =
        new FramebufferTexture(GL_TEXTURE_RECTANGLE, GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA8, false);
    half2DTexture = new FramebufferTexture(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA8, false);
    // Each makes its own depth texture.
    fullFramebuffer = new Framebuffer(fullTexture, nullptr);
    halfRectFramebuffer = new Framebuffer(halfRectTexture, nullptr);
    half2DFramebuffer = new Framebuffer(half2DTexture, nullptr);
    glGenQueries(1, &sunQuery);
}

void PostProcessPass::screenResize(int width, int height) {
    fullFramebuffer->resize(width, height);
    // A window one pixel wide or high still has a one-pixel half image, not an
    // empty texture that no framebuffer can draw into.
    const int halfWidth = std::max(1, int(width * 0.5));
    const int halfHeight = std::max(1, int(height * 0.5));
    halfRectFramebuffer->resize(halfWidth, halfHeight);
    half2DFramebuffer->resize(halfWidth, halfHeight);
}

void PostProcessPass::applicationInitFinished(const FrameContext& frame) {
    if (frame.scene) lensFlare->setSun(frame.scene->sun());
}

// ---- Per frame -------------------------------------------------------------------

void PostProcessPass::internalRender(const FrameContext& frame) {
    // Before the scene exists there is nothing to work on.
    if (!frame.scene || !frame.camera) return;
    // The earlier passes that leave the output bound may all be switched off.
    outputFramebuffer->bindForDrawing(nullptr, nullptr);
    if (doSunVisibilityTestAndCalculations(frame)) {
        drawLensflare(frame);
        drawBloomWithGlare(frame);
    } else {
        drawBloom(frame);
    }
}

bool PostProcessPass::doSunVisibilityTestAndCalculations(const FrameContext& frame) {
    sunSamplesPassed = countVisibleSunSamples(frame);
    if (sunSamplesPassed == 0) {
        glareStrength = 0.0f;
        sunVisibility = 0.0f;
        return false;
    }
    sunVisibility = std::min(float(sunSamplesPassed) / fullyVisibleSunSamples, 1.0f);
    lensFlare->setCamera(frame.camera);
    lensFlare->calculateLensflare();
    glareStrength = lensFlare->glareFactor() * sunVisibility;
    return true;
}

// Draws the sun, without colour or depth writes, against the depth of the
// framebuffer bound for drawing and counts the samples that pass. The result
// is waited for: the flare of this frame depends on it.
GLint PostProcessPass::countVisibleSunSamples(const FrameContext& frame) {
    Object* sun = lensFlare->getSun();
    if (!sun) return 0;
    Camera* camera = frame.camera;
    const glm::mat4 viewProjection = camera->viewProjectionMatrix();
    // The debug program draws plain positions: the count does not depend on
    // which program an earlier pass left active.
    frame.shaders->activateShader(ShaderManager::ShaderName::Default);
    camera->activate();
    // Without culling the sun's far side would pass the depth test as well.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    glBeginQuery(GL_SAMPLES_PASSED, sunQuery);
    sun->activateMeshForDrawing(frame);
    sun->draw(frame, viewProjection);
    glEndQuery(GL_SAMPLES_PASSED);
    GLint samples = 0;
    glGetQueryObjectiv(sunQuery, GL_QUERY_RESULT, &samples);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    if (!culling) glDisable(GL_CULL_FACE);
    return samples;
}

// The flare sprites are added over the image, in front of everything.
void PostProcessPass::drawLensflare(const FrameContext& frame) {
    Shader* shader = frame.shaders->activateShader(ShaderManager::ShaderName::LensFlare);
    glm::vec4 colour = lensFlare->getColor();
    colour.a *= sunVisibility;
    shader->setFlareColor(colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    frame.scene->drawObject(frame, lensFlare, frame.camera);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// Bright parts of a half-size copy, blurred in two steps, added to the image.
void PostProcessPass::drawBloom(const FrameContext& frame) { drawBloomSteps(frame, false); }

// The same composite with the glare of this frame applied to it before it is
// written, as a glare step after the bloom would: one full-size draw, not two.
void PostProcessPass::drawBloomWithGlare(const FrameContext& frame) { drawBloomSteps(frame, true); }

void PostProcessPass::drawBloomSteps(const FrameContext& frame, bool withGlare) {
    Camera* camera = frame.camera;
    outputFramebuffer->copyTo(fullFramebuffer, Framebuffer::Color0Bit);
    fullFramebuffer->copyTo(halfRectFramebuffer, Framebuffer::Color0Bit);
    Shader* bloom = frame.shaders->activateShader(ShaderManager::ShaderName::PostProcessBloom);

    Shader* step = useStep(BrightBlurStep);
    step->setColorMapRectSampler(int(halfRectTexture->textureId));
    half2DFramebuffer->bindForDrawing(camera, step);
    frame.scene->drawScreenQuad(frame);

    // The first step's result becomes the input of the second (still on unit 1).
    half2DFramebuffer->copyTo(halfRectFramebuffer, Framebuffer::Color0Bit);
    half2DFramebuffer->bindForDrawing(nullptr, nullptr);
    Framebuffer::unbindFromReading();
    useStep(BlurStep);
    frame.scene->drawScreenQuad(frame);

    // Back to the full size: the following passes see the window's viewport.
    step = useStep(withGlare ? CompositeWithGlareStep : CompositeStep);
    outputFramebuffer->bindForDrawing(camera, step);
    step->setColorMapSampler(int(half2DTexture->textureId));
    step->setColorMapRectSampler(int(fullTexture->textureId));
    step->setTime(glareFeed * glareStrength);
    frame.scene->drawScreenQuad(frame);
    bloom->use();
}

// Brightens the whole image by the glare strength of this frame.
void PostProcessPass::drawGlare(const FrameContext& frame) {
    Shader* bloom = frame.shaders->activateShader(ShaderManager::ShaderName::PostProcessBloom);
    outputFramebuffer->copyTo(fullFramebuffer, Framebuffer::Color0Bit);
    Shader* step = useStep(GlareStep);
    outputFramebuffer->bindForDrawing(frame.camera, step);
    step->setTime(glareFeed * glareStrength);
    step->setColorMapRectSampler(int(fullTexture->textureId));
    frame.scene->drawScreenQuad(frame);
    bloom->use();
}

// Makes the step's program current in GL. The bloom program stays the active
// one: the screen quad feeds it its matrix, at the location both share.
Shader* PostProcessPass::useStep(Step step) {
    struct StepProgram {
        int mode;
        bool withGlare;
    };
    static const StepProgram programs[stepCount] = {
        {bloomBrightPassMode, false}, {bloomBlurMode, false}, {bloomCompositeMode, false},
        {bloomCompositeMode, true},   {glareMode, false},
    };
    if (!steps[step]) steps[step] = new PostProcessStepShader(programs[step].mode, programs[step].withGlare);
    steps[step]->use();
    return steps[step];
}
