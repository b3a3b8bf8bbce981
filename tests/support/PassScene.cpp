#include "support/PassScene.h"

#include <filesystem>
#include <string>

#include <btBulletDynamicsCommon.h>

#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/TextureManager.h"
#include "gl/Framebuffer.h"
#include "passes/GLDebugDrawer.h"
#include "physics/PhysicsWorld.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"

PassScene::PassScene() {
    std::error_code ignored;
    std::filesystem::copy_file(std::string(PYRELLE_DATA_DIR) + "/default-poses/light0PoseFile.tmp",
                               "light0PoseFile.tmp", ignored);
    physicsWorld = PhysicsWorld::shared();
    debugDrawer = new GLDebugDrawer(&shaders);
    debugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe);
    physicsWorld->setDebugDrawer(debugDrawer);
    Renderer::setGlobalGlState();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    camera.readAnimFromFile("cameraAnimTest.dae");
    camera.setViewport(width, height);
    scene = new ObjectManager(&shaders, nullptr);
    // The texture set-up of the program's start: upload, filter, bind.
    const int filtering = Application::textureModeFor(true, true);
    TextureManager::instance()->openGlUpload();
    TextureManager::instance()->switchFiltering(filtering);
    for (Object* object : scene->objects) object->switchTextureFiltering(filtering);
    TextureManager::instance()->bindTextures();
    output = new Framebuffer(nullptr, nullptr);
    output->resize(width, height);
}

PassScene::~PassScene() {
    delete output;
    delete scene;
    physicsWorld->setDebugDrawer(nullptr);
    delete debugDrawer;
}

FrameContext PassScene::frame() {
    FrameContext context;
    context.camera = &camera;
    context.scene = scene;
    context.shaders = &shaders;
    context.statistics = &statistics;
    context.width = width;
    context.height = height;
    return context;
}

void PassScene::update(float dt) {
    camera.update(dt);
    scene->update(dt);
    physicsWorld->stepSimulation(dt, 7, 1.0f / 60.0f);
}
