#pragma once
#include "passes/RenderPass.h"

class Framebuffer;
class FramebufferTexture;
class Light;

// Renders the scene from one light into a 1024 x 1024 texture of depth moments
// (w, w²) for variance shadow mapping.
class ShadowMapPass : public RenderPass {
public:
    static constexpr int Size = 1024;

    explicit ShadowMapPass(Light* light) : light(light) {}
    ~ShadowMapPass() override;

    void init() override;
    // The RG32F moment texture (not the depth texture) that the compute stage reads.
    FramebufferTexture* depthBuffer() const;

    Light* light;
    Framebuffer* framebuffer = nullptr;

protected:
    void internalRender() override;
};
