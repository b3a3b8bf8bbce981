#pragma once
#include "passes/RenderPass.h"

class Framebuffer;

// Draws the scene's particle systems over the shaded image, alpha-blended and
// without writing depth: the scene's geometry hides particles, particles never
// hide each other by depth.
class ParticleSystemsPass : public RenderPass {
public:
    explicit ParticleSystemsPass(Framebuffer* outputFramebuffer) : outputFramebuffer(outputFramebuffer) {}

    void init() override {}
    void screenResize(int, int) override {}

    Framebuffer* outputFramebuffer;  // not owned

protected:
    void internalRender(const FrameContext& frame) override;
};
