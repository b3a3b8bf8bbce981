#pragma once

struct FrameContext;

// One stage of the frame pipeline. The renderer initialises it, tells it the
// window size and the end of start-up, and asks it to render once per frame
// with that frame's context.
class RenderPass {
public:
    virtual ~RenderPass() = default;

    virtual void init() = 0;
    virtual void screenResize(int width, int height);
    // Start-up is over: the context names the finished scene (no frame is drawn yet).
    virtual void applicationInitFinished(const FrameContext& frame);

    // Renders the pass unless it is switched off.
    void render(const FrameContext& frame);

    bool enabled = true;

protected:
    virtual void internalRender(const FrameContext& frame) = 0;
};
