/*
 * Builds the subsystems in dependency order, advances them once per frame and holds the run-time
 * switches and the timing averages. The constructor makes what init() needs first; init() then
 * adds the world, camera, scene and GUI, uploads the textures, builds the acceleration structure
 * and frees the copies in main memory. Each update() passes input to the camera, moves the scene,
 * steps the physics and refreshes the acceleration structure last, after everything that can move
 * an object. The on/off switches flip a flag and report through the GUI, or on standard output
 * while there is none.
 */
#include "app/Application.h"

#include <malloc.h>

#include <algorithm>
#include <iostream>

#include <btBulletDynamicsCommon.h>

#include "app/CameraInputHandler.h"
#include "app/FrameTimingLog.h"
#include "app/IngameGui.h"
#include "app/Renderer.h"
#include "app/ShortcutInputHandler.h"
#include "assets/MeshManager.h"
#include "assets/SceneFile.h"
#include "assets/TextureManager.h"
#include "bvh/BvhManager.h"
#include "cuda/Cuda.h"
#include "frame/Stopwatch.h"
#include "frame/TimingNames.h"
#include "frame/TimingOrder.h"
#include "gl/ShaderManager.h"
#include "passes/GLDebugDrawer.h"
#include "physics/PhysicsWorld.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "scene/SceneFraming.h"
#include "sound/FmodSoundManager.h"

Application* Application::singletonPointer = nullptr;

// The pointer is set only after the constructor returns, so nothing the constructor runs may call
// instance(): it would find null and start a second Application. The renderer gets this as an
// argument instead.
Application* Application::instance() {
    if (!singletonPointer) singletonPointer = new Application();
    return singletonPointer;
}

Application::Application() {
    shaderManager_ = new ShaderManager();
    renderer_ = new Renderer(shaderManager_, this);
    bvhManager_ = new BvhManager();
}

// Later steps use what earlier ones made: the renderer takes the world and the camera, the input
// handler and the GUI take the renderer, and the BVH build reads the object manager's geometry.
// Moving a step up can hand on a null pointer.
void Application::init() {
    initBulletEngine();
    initSoundEngine();
    environmentMapping = true;
    camera_ = new Camera(70.0f, 0.01f, 1000.0f, nullptr);
    if (!sceneFile) camera_->readAnimFromFile("cameraAnimTest.dae");
    renderer_->init(camera_, dynamicsWorld_, bvhManager_);
    renderer_->initSceneOld();
    cameraInputHandler = new CameraInputHandler(camera_, renderer_);
    ShortcutInputHandler::enableShortcuts();
    if (sceneFile) {
        objectManager_ = new ObjectManager(shaderManager_, this, sceneFile);
        // Needs the input handler made above, whose flight speed it sets.
        placeCameraInSceneFile();
    } else {
        objectManager_ = new ObjectManager(shaderManager_, this);
    }
    ingameGui_ = new IngameGui(renderer_);
    // The lambda copies the GUI pointer as it is now, so a GUI made later would need the callback
    // set again.
    shaderManager_->postMessage = [gui = ingameGui_](const std::string& message) { gui->postMessage(message); };
    renderer_->resize(1280, 768);
    TextureManager::instance()->openGlUpload();
    updateTextureMode();
    TextureManager::instance()->bindTextures();
    soundManager_->playSound(SoundType::Music);
    bvhManager_->createBvh(objectManager_->geometryObjects);
    renderer_->applicationInitFinished(objectManager_);
    // The device now holds the scene's arrays; the ray tracer reads only those.
    bvhManager_->releaseUploadedArrays();
    // The meshes' client copies served the BVH build; the GL buffers hold them too.
    MeshManager::instance()->releaseClientData();
    // Loading and building leave tens of megabytes of freed heap behind (model
    // import, image decoding, the hierarchy build): give those pages back.
    malloc_trim(0);
}

void Application::placeCameraInSceneFile() {
    camera_->animated = false;
    if (sceneFile->hasCamera) {
        camera_->setFovY(sceneFile->cameraFovyDegrees);
        camera_->setModelMatrix(sceneFile->cameraPose);
    } else {
        camera_->setFovY(SceneFraming::cornerFovyDegrees);
        // 1280 by 768 is the size init() passes to resize(), so the framing suits the first
        // picture; change both together.
        camera_->setModelMatrix(
            SceneFraming::cornerCameraPose(sceneFile->boundsMin, sceneFile->boundsMax, 1280.0f / 768.0f));
    }
    cameraInputHandler->flightSpeed =
        SceneFraming::flightSpeed(sceneFile->extent(), CameraInputHandler::moveSpeed);
    std::cout << "Application: the camera starts "
              << (sceneFile->hasCamera ? "at the file's first camera" : "at a raised corner")
              << "; the flight keys move " << cameraInputHandler->flightSpeed << " units a second" << std::endl;
}

// A pause stops everything here, input and GUI included. Input comes before the camera's update
// because a held key or a drag clears the camera's animated flag, which is then already down when
// the camera updates.
void Application::update(float dt) {
    if (paused) return;
    handleInput(dt);
    camera_->update(dt);
    ingameGui_->update(dt);
    objectManager_->update(dt);
    Stopwatch physics;
    stepSimulation(dt);
    physics.stop();
    addTiming(TimingNames::physicsStep, physics.elapsed());
    bvhManager_->updateSceneAccelerationStructure();
}

void Application::handleInput(float dt) {
    if (paused || !cameraInputHandler) return;
    cameraInputHandler->handleInput(dt);
}

void Application::drawWithDefaultCamera(Object* object) {
    objectManager_->drawObject(renderer_->frameContext(camera_), object, camera_);
}

// The world may already exist: the first physical object made it.
void Application::initBulletEngine() {
    if (dynamicsWorld_) return;
    dynamicsWorld_ = PhysicsWorld::shared();
    debugDrawer = new GLDebugDrawer(shaderManager_);
    dynamicsWorld_->setDebugDrawer(debugDrawer);
    debugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe);
}

// Bullet drops the time beyond the seven sub-steps: 7/60 s is about 0.117 s, so a frame of 0.2 s,
// worth about 12 sub-steps, runs only 7 and the simulation falls behind the clock.
void Application::stepSimulation(float dt) { dynamicsWorld_->stepSimulation(dt, 7, 1.0f / 60.0f); }

void Application::initSoundEngine() { soundManager_ = new FmodSoundManager(); }

void Application::addTiming(const std::string& name, std::chrono::microseconds duration) {
    if (frameTimingLog) frameTimingLog->record(name, duration);
    timingLastFrames[name] = timingFrameNumber;
    double sample = double(duration.count());
    auto found = timingCounts.find(name);
    if (found == timingCounts.end()) {
        timingCounts[name] = 1;
        timingAverages[name] = sample;
        return;
    }
    // Exact mean up to ten samples, then an exponential moving average of weight 1/10.
    int n = std::min(found->second + 1, 10);
    // w is the old mean's share. Samples 10, 20, 30: the second has n = 2, w = 1/2 and gives 15;
    // the third has n = 3, w = 2/3 and gives 10 + 10 = 20. From the tenth on w stays 0.9.
    double w = double(n - 1) / double(n);
    timingAverages[name] = (1.0 - w) * sample + w * timingAverages[name];
    found->second = n;
}

std::vector<TimingRow> Application::currentTimings() const {
    std::vector<std::string> names;
    // With timingFrameNumber at 10, samples from frames 9 and 10 stay and one from frame 8 drops
    // out. Accepting the previous frame keeps passes in the table that have not yet run in the
    // current one.
    for (const auto& sampled : timingLastFrames)
        if (sampled.second + 1 >= timingFrameNumber) names.push_back(sampled.first);
    std::vector<TimingRow> rows;
    for (const std::string& name : timingsInFrameOrder(names)) {
        auto count = timingCounts.find(name);
        // at() throws for a missing name; addTiming() writes an average for every name it stamps,
        // so the two maps must go on being filled together.
        rows.push_back({name, timingAverages.at(name), count == timingCounts.end() ? 0 : count->second});
    }
    return rows;
}

void Application::postSwitch(bool& flag, const std::string& prefix) {
    flag = !flag;
    std::string message = prefix + (flag ? "on." : "off.");
    if (ingameGui_)
        ingameGui_->postMessage(message);
    else
        std::cout << message << std::endl;
}

void Application::switchEnvironmentMapping() { postSwitch(environmentMapping, "Switched environment mapping "); }

void Application::switchPaused() { postSwitch(paused, "Switched pause "); }

void Application::switchIndirectLightMode() {
    Cuda* cuda = renderer_ ? renderer_->cudaManager() : nullptr;
    if (!cuda) return;
    const IndirectLightMode next = cuda->indirectLightMode() == IndirectLightMode::Frame
                                       ? IndirectLightMode::Temporal
                                       : IndirectLightMode::Frame;
    cuda->setIndirectLightMode(next);
    const std::string message = std::string("Indirect light mode is now ") + indirectLightModeName(next);
    if (ingameGui_)
        ingameGui_->postMessage(message);
    else
        std::cout << message << std::endl;
}

void Application::switchBufferMode() {
    postSwitch(renderer_->unbufferedGeometry, "Switched unbuffered geometry ");
}

bool Application::useUnbuffredGeometry() const { return renderer_->unbufferedGeometry; }

void Application::switchMipMapping() {
    postSwitch(mipMapping, "Switched MipMapping ");
    updateTextureMode();
}

void Application::switchTextureFiltering() {
    postSwitch(linearFiltering, "Switched Linear Filtering ");
    updateTextureMode();
}

int Application::textureModeFor(bool linear, bool mipmaps) {
    if (linear && mipmaps) return 5;
    if (linear) return 1;
    if (mipmaps) return 2;
    return 0;
}

void Application::updateTextureMode() {
    int mode = textureModeFor(linearFiltering, mipMapping);
    TextureManager::instance()->switchFiltering(mode);
    // The textures switch even without an object manager; the objects' own filtering needs it.
    if (!objectManager_) return;
    for (Object* object : objectManager_->objects) object->switchTextureFiltering(mode);
}

void Application::switchSkybox() {
    MeshManager::instance()->switchSkybox();
    // The sky is drawn turned 180 degrees about X, so its sun is too.
    glm::vec3 sun = MeshManager::instance()->getCurrentSunPosition();
    // A half turn about X keeps x and negates y and z: a sun at (1, 2, 3) goes to (1, -2, -3).
    objectManager_->sun()->setPosition(sun.x, -sun.y, -sun.z);
}
