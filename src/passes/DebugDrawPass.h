#pragma once
#include "passes/RenderPass.h"

class Framebuffer;

// Marks the sun and draws the physics world's debug lines over the shaded
// image. Off until switched on.
class DebugDrawPass : public RenderPass {
public:
    explicit DebugDrawPass(Framebuffer* outputFramebuffer) : outputFramebuffer(outputFramebuffer) {}

    void init() override { enabled = false; }

    Framebuffer* outputFramebuffer;  // not owned

protected:
    void internalRender() override;
};
