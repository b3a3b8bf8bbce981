#pragma once
#include <GL/glew.h>

#include "passes/RenderPass.h"

class Framebuffer;
class FramebufferTexture;
class LensFlare;
class Shader;
class ShaderManager;
struct FrameContext;

// The last pass of the frame, on the output framebuffer: measures how much of
// the sun is visible with an occlusion query; when some of it is, draws the
// lens flare and adds a glare; in every frame adds bloom computed at half size.
class PostProcessPass : public RenderPass {
public:
    explicit PostProcessPass(Framebuffer* outputFramebuffer) : outputFramebuffer(outputFramebuffer) {}
    ~PostProcessPass() override;
    PostProcessPass(const PostProcessPass&) = delete;
    PostProcessPass& operator=(const PostProcessPass&) = delete;

    void init() override;
    void screenResize(int width, int height) override;
    void applicationInitFinished(const FrameContext& frame) override;

    // True when some of the sun is visible; sets both floats for this frame.
    bool doSunVisibilityTestAndCalculations(const FrameContext& frame);
    void drawLensflare(const FrameContext& frame);
    void drawBloom(const FrameContext& frame);
    void drawGlare(const FrameContext& frame);
    // Bloom and glare in one composite: what the frame draws when the sun shows.
    void drawBloomWithGlare(const FrameContext& frame);

    // The sun counts as fully visible from this many samples passed.
    static constexpr float fullyVisibleSunSamples = 6200.0f;
    // The share of the glare strength handed to the glare step.
    static constexpr float glareFeed = 0.9f;

    float glareStrength = 0.0f;  // the flare's glare factor x sunVisibility
    float sunVisibility = 0.0f;  // visible fraction of the sun, 0 to 1
    LensFlare* lensFlare = nullptr;
    Framebuffer* outputFramebuffer;  // not owned
    Framebuffer* fullFramebuffer = nullptr;
    Framebuffer* halfRectFramebuffer = nullptr;
    Framebuffer* half2DFramebuffer = nullptr;
    FramebufferTexture* halfRectTexture = nullptr;  // owned by halfRectFramebuffer
    FramebufferTexture* half2DTexture = nullptr;    // owned by half2DFramebuffer
    FramebufferTexture* fullTexture = nullptr;      // owned by fullFramebuffer
    // Samples of the sun that passed the depth test in the last query.
    GLint sunSamplesPassed = 0;

protected:
    void internalRender(const FrameContext& frame) override;

private:
    // The programs of the steps, each built from the bloom program's files for one mode.
    enum Step { BrightBlurStep, BlurStep, CompositeStep, CompositeWithGlareStep, GlareStep, stepCount };

    GLint countVisibleSunSamples(const FrameContext& frame);
    void drawBloomSteps(const FrameContext& frame, bool withGlare);
    Shader* useStep(Step step);

    GLuint sunQuery = 0;            // made once by init, reused every frame
    Shader* steps[stepCount] = {};  // built on first use, owned
};
