#pragma once
#include <GL/glew.h>

#include "scene/Object.h"

class ShaderManager;

// A cloud of 20000 points that drifts on the GPU: each update runs the dust
// program in its advance mode with transform feedback from one buffer into the
// other, then the two buffers swap roles. Drawn as sprites by the particle pass.
class SpaceDust : public Object {
public:
    // `shaders` serves each update's advance step.
    explicit SpaceDust(ShaderManager* shaders);
    ~SpaceDust() override;

    void activateMeshForDrawing(const FrameContext& frame) override;
    void update(float dt) override;

    GLuint source() const { return sourceBuffer; }
    GLuint target() const { return targetBuffer; }

    static constexpr int pointCount = 20000;

private:
    ShaderManager* shaders;
    GLuint sourceBuffer = 0;  // the mesh's own vertex buffer at the start
    GLuint targetBuffer = 0;  // created here, same size
};
