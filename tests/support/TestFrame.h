#pragma once
#include "frame/FrameContext.h"

// The context of a frame that a test draws by itself: the catalogue whose
// active program meshes draw with, and whatever else the test has made.
inline FrameContext testFrame(ShaderManager* shaders, Camera* camera = nullptr, ObjectManager* scene = nullptr,
                              FrameStatistics* statistics = nullptr) {
    FrameContext frame;
    frame.shaders = shaders;
    frame.camera = camera;
    frame.scene = scene;
    frame.statistics = statistics;
    return frame;
}
