#pragma once
#include <memory>

#include "frame/FrameContext.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

class Framebuffer;
class GLDebugDrawer;
class ObjectManager;
class btDiscreteDynamicsWorld;

// What a pass test renders, made by the test itself without starting the
// program: a shader catalogue, the camera at the start of its path, the scene's
// objects with their textures on the GL side and an output framebuffer of the
// window's size; the physics world draws its debug lines through the
// program's drawer. No sound, no compute stage, no hierarchy build: each test
// makes the passes it looks at. Needs the test's GL context and its own
// working directory; the first light takes the pose the program starts with.
class PassScene {
public:
    static constexpr int width = 1280, height = 768;

    PassScene();
    ~PassScene();
    PassScene(const PassScene&) = delete;
    PassScene& operator=(const PassScene&) = delete;

    // The context of a frame seen through the scene's camera.
    FrameContext frame();
    // Advances the scene's objects and the physics world by dt seconds, as the
    // program's update does.
    void update(float dt);

    ShaderManager shaders;
    Camera camera{70.0f, 0.01f, 1000.0f, nullptr};
    ObjectManager* scene = nullptr;
    Framebuffer* output = nullptr;  // colour and depth, as the renderer's
    FrameStatistics statistics;
    btDiscreteDynamicsWorld* physicsWorld = nullptr;

private:
    GLDebugDrawer* debugDrawer = nullptr;
};

// A GL test over a PassScene made in a working directory of its own.
class PassSceneTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        workDir = std::make_unique<TempWorkDir>();
        world = std::make_unique<PassScene>();
    }
    void TearDown() override {
        world.reset();
        workDir.reset();
    }
    std::unique_ptr<TempWorkDir> workDir;
    std::unique_ptr<PassScene> world;
};
