#pragma once
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "frame/FrameContext.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

class Framebuffer;
class GLDebugDrawer;
class Light;
class Mesh;
class Object;
class ObjectManager;
class PhysicalObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;

// What a pass test renders, made by the test itself without starting the
// program: a shader catalogue, a camera, a small scene of the test's own and an
// output framebuffer of the window's size. The scene is a textured floor 40 m
// square (a grid of half-metre cells, so it has triangle clusters on both sides of
// the camera), two unit boxes that fall onto it, an upright textured panel
// whose texture is of another size class than the floor's, a sun of radius 40
// far away, the sky, the space dust and two lights looking down at the floor:
// the first stands still, the second follows a path. Its meshes, materials and
// textures are made here; the physics world draws its debug lines through the
// program's drawer. No sound, no compute stage, no hierarchy build: each test
// makes the passes it looks at. Needs the test's GL context and its own
// working directory, where the two textures are written.
class PassScene {
public:
    static constexpr int width = 1280, height = 768;
    // The camera looks from here at the floor's centre, the sky over the
    // floor's far edge in the upper part of the view.
    static constexpr glm::vec3 cameraEye{0.0f, 3.0f, 12.0f};
    static constexpr glm::vec3 sunPosition{300.0f, 170.0f, -280.0f};
    static constexpr float sunRadius = 40.0f;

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

    // The scene's objects, for tests that move or look at one of them.
    Object* floor = nullptr;
    Object* panel = nullptr;
    PhysicalObject* boxes[2] = {nullptr, nullptr};
    Light* stillLight = nullptr;
    Light* movingLight = nullptr;

private:
    void buildScene();
    Mesh* keep(Mesh* mesh);

    GLDebugDrawer* debugDrawer = nullptr;
    std::vector<std::unique_ptr<Mesh>> meshes;  // the scene's objects draw them
    std::unique_ptr<btCollisionShape> floorShape;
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
