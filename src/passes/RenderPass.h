#pragma once

class Application;

// One stage of the frame pipeline. The renderer initialises it, tells it the
// window size and the end of start-up, and asks it to render once per frame.
class RenderPass {
public:
    virtual ~RenderPass() = default;

    virtual void init() = 0;
    virtual void screenResize(int width, int height);
    virtual void applicationInitFinished();

    // Renders the pass unless it is switched off.
    void render();

    bool enabled = true;

protected:
    virtual void internalRender() = 0;
    Application* application() const;
};
