#pragma once
#include <vector>

#include "passes/RenderPass.h"

class Cuda;
class Framebuffer;
class ShadowMapPass;

// Rasterises the skybox and the scene into the G-buffer (distance, normal,
// albedo and material per pixel), then has the compute stage shade it, with the
// shadow maps and traced indirect light, into the output framebuffer.
class MainRenderPass : public RenderPass {
public:
    MainRenderPass(Framebuffer* outputFramebuffer, const std::vector<ShadowMapPass*>* shadowMapPasses)
        : outputFramebuffer(outputFramebuffer), shadowMapPasses(shadowMapPasses) {}
    ~MainRenderPass() override;

    void init() override;
    void screenResize(int width, int height) override;
    void applicationInitFinished() override;
    // The raster half of the pass: clears the G-buffer and draws the skybox
    // and the scene into it.
    void rasteriseGBuffer();

    Framebuffer* gBuffer = nullptr;
    Framebuffer* outputFramebuffer;
    const std::vector<ShadowMapPass*>* shadowMapPasses;
    int uploadedShadowMapCount = 0;
    Cuda* cuda = nullptr;

protected:
    void internalRender() override;

private:
    void clearGBuffer();
};
