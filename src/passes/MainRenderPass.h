#pragma once
#include <vector>

#include "passes/RenderPass.h"

class BvhManager;
class Cuda;
class Framebuffer;
class ShadowMapPass;
struct GLFWwindow;

// Rasterises the skybox and the scene into the G-buffer (distance, normal,
// albedo and material per pixel), then has the compute stage shade it, with the
// shadow maps and traced indirect light, into the output framebuffer.
class MainRenderPass : public RenderPass {
public:
    // `bvhManager` holds the scene's acceleration structure that the compute
    // stage traces; `window` (may be null) is the one it keeps presenting
    // while it seeds its random numbers.
    MainRenderPass(Framebuffer* outputFramebuffer, const std::vector<ShadowMapPass*>* shadowMapPasses,
                   BvhManager* bvhManager, GLFWwindow* window)
        : outputFramebuffer(outputFramebuffer),
          shadowMapPasses(shadowMapPasses),
          bvhManager(bvhManager),
          window(window) {}
    ~MainRenderPass() override;

    void init() override;
    void screenResize(int width, int height) override;
    void applicationInitFinished(const FrameContext& frame) override;
    // The raster half of the pass: clears the G-buffer and draws the skybox
    // and the scene into it.
    void rasteriseGBuffer(const FrameContext& frame);

    Framebuffer* gBuffer = nullptr;
    Framebuffer* outputFramebuffer;
    const std::vector<ShadowMapPass*>* shadowMapPasses;
    int uploadedShadowMapCount = 0;
    Cuda* cuda = nullptr;

protected:
    void internalRender(const FrameContext& frame) override;

private:
    void clearGBuffer();
    BvhManager* bvhManager;
    GLFWwindow* window;
};
