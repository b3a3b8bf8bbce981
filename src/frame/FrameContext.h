#pragma once
#include <cstdint>

class Camera;
class ObjectManager;
class ShaderManager;
class TimingSink;

// What the frame has counted so far; the renderer zeroes it at the start of each frame.
struct FrameStatistics {
    uint32_t drawnTriangles = 0;
    void addDrawnTriangles(unsigned count) { drawnTriangles += count; }
};

// Everything one frame draws with, built by the renderer and handed down to the
// passes, the scene's draw calls, the meshes and the compute stage, so that
// none of them has to fetch it from above. Nothing in it is owned.
struct FrameContext {
    Camera* camera = nullptr;          // the camera the frame is seen through
    ObjectManager* scene = nullptr;    // the scene's objects
    ShaderManager* shaders = nullptr;  // the shader catalogue and its active program
    TimingSink* timings = nullptr;     // where stage times go; none times nothing
    FrameStatistics* statistics = nullptr;
    int width = 0, height = 0;  // the window's drawable area
    // Meshes that keep a client copy draw from it instead of their static buffers.
    bool unbufferedGeometry = false;
};
