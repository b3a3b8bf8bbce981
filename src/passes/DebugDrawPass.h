#pragma once
#include "passes/RenderPass.h"

class Framebuffer;
class btDiscreteDynamicsWorld;

// Marks the sun and draws the physics world's debug lines over the shaded
// image. Off until switched on.
class DebugDrawPass : public RenderPass {
public:
    // `physicsWorld` (may be null) is the world whose debug drawing the pass hands on.
    DebugDrawPass(Framebuffer* outputFramebuffer, btDiscreteDynamicsWorld* physicsWorld)
        : outputFramebuffer(outputFramebuffer), physicsWorld(physicsWorld) {}

    void init() override { enabled = false; }

    Framebuffer* outputFramebuffer;         // not owned
    btDiscreteDynamicsWorld* physicsWorld;  // not owned

protected:
    void internalRender(const FrameContext& frame) override;
};
