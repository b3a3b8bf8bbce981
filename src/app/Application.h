#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/TimingsFile.h"
#include "frame/TimingSink.h"

class BvhManager;
class Camera;
class CameraInputHandler;
class FmodSoundManager;
class FrameTimingLog;
class IngameGui;
class ObjectManager;
class Object;
class Renderer;
class ShaderManager;
class btDiscreteDynamicsWorld;
class GLDebugDrawer;
struct SceneFileContents;

// The root object: owns the long-lived subsystems, creates them in a fixed
// order and hands each its collaborators, advances the simulation once per
// frame, holds the run-time switches and keeps the timing table. Only the
// program's outside face (main, the window callbacks, the shortcut table)
// reaches it through instance().
class Application : public TimingSink {
public:
    static Application* instance();

    void init();
    void update(float dt);
    void handleInput(float dt);
    void drawWithDefaultCamera(Object* object);

    Camera* camera() const { return camera_; }
    Renderer* renderer() const { return renderer_; }
    ShaderManager* shaderManager() const { return shaderManager_; }
    ObjectManager* objectManager() const { return objectManager_; }
    BvhManager* bvhManager() const { return bvhManager_; }
    IngameGui* ingameGui() const { return ingameGui_; }
    FmodSoundManager* soundManager() const { return soundManager_; }
    btDiscreteDynamicsWorld* dynamicsWorld() const { return dynamicsWorld_; }
    bool useUnbuffredGeometry() const;

    // Creates the physics world once; later calls keep the existing world.
    void initBulletEngine();
    // One physics step of dt seconds: at most 7 fixed sub-steps of 1/60 s.
    void stepSimulation(float dt);
    void initSoundEngine();
    void addTiming(const std::string& name, std::chrono::microseconds duration) override;
    // Closes a frame of the timing table; the main loop calls it after the frame's own timing.
    void endTimingFrame() { ++timingFrameNumber; }
    // The timings sampled in the frame under way or the one before it (a pass
    // switched off, or the other indirect-light mode's stages, drop out), in
    // frame order: what the T key prints and the --timings file holds.
    std::vector<TimingRow> currentTimings() const;

    void switchEnvironmentMapping();
    void switchPaused();
    void switchBufferMode();
    void switchMipMapping();
    void switchTextureFiltering();
    void updateTextureMode();
    void switchSkybox();
    // Frame and temporal indirect light, in turn; prints the new mode.
    void switchIndirectLightMode();

    // Texture filtering mode from the two texture switches: 0 nearest,
    // 1 linear, 2 nearest mipmap, 5 linear within and between mipmap levels.
    static int textureModeFor(bool linearFiltering, bool mipMapping);

    std::map<std::string, double> timingAverages;
    std::map<std::string, int> timingCounts;
    // The frame (of endTimingFrame's count) in which each timing was last sampled.
    std::map<std::string, long> timingLastFrames;
    long timingFrameNumber = 0;
    // When set, every timing also enters this frame-by-frame log (not owned).
    FrameTimingLog* frameTimingLog = nullptr;
    // When set before init(), the scene read from a user's file replaces the
    // demo's hall and boxes (not owned; its pieces move into the meshes).
    SceneFileContents* sceneFile = nullptr;
    bool environmentMapping = true;
    bool paused = false;
    bool mipMapping = true;
    bool linearFiltering = true;

private:
    Application();
    // Flips a switch and posts its new state as prefix + "on." / "off.".
    void postSwitch(bool& flag, const std::string& prefix);
    // The main camera where the file's first camera is, or at a raised
    // corner of the scene; the flight keys' speed follows the scene's size.
    void placeCameraInSceneFile();

    static Application* singletonPointer;

    Camera* camera_ = nullptr;
    CameraInputHandler* cameraInputHandler = nullptr;
    ShaderManager* shaderManager_ = nullptr;
    Renderer* renderer_ = nullptr;
    IngameGui* ingameGui_ = nullptr;
    ObjectManager* objectManager_ = nullptr;
    BvhManager* bvhManager_ = nullptr;
    btDiscreteDynamicsWorld* dynamicsWorld_ = nullptr;
    GLDebugDrawer* debugDrawer = nullptr;
    FmodSoundManager* soundManager_ = nullptr;
};
