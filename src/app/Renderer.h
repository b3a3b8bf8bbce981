#pragma once
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "frame/FrameContext.h"
#include "frame/FrameStages.h"

class BvhManager;
class Camera;
class Cuda;
class Framebuffer;
class IngameGui;
class MainRenderPass;
class ObjectManager;
class RenderPass;
class ShaderManager;
class ShadowMapPass;
class TimingSink;
class btDiscreteDynamicsWorld;

// Owns the window with its 4.4 core context, the output framebuffer every pass
// draws into, and the passes; runs them in a fixed order each frame, each with
// the frame's context, and presents the output framebuffer.
class Renderer {
public:
    // The catalogue the passes draw with and the sink their times go to (may be null).
    Renderer(ShaderManager* shaders, TimingSink* timings) : shaders(shaders), timings(timings) {}
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Opens the window and builds the passes. `camera` (may be null) follows
    // the window's size; the debug pass hands on `physicsWorld`'s debug drawing
    // (may be null); the compute stage traces `bvhManager`'s scene.
    void init(Camera* camera, btDiscreteDynamicsWorld* physicsWorld, BvhManager* bvhManager);
    void initSceneOld();
    // The GL state that holds for the whole run: depth test and program point
    // size on, back faces culled once culling is on, counter-clockwise fronts.
    static void setGlobalGlState();
    void resize(int width, int height);
    // One frame seen through `camera` (null before the scene exists).
    void renderScene(Camera* camera);
    // What the passes of a frame seen through `camera` draw with.
    FrameContext frameContext(Camera* camera);
    // The scene is built: one shadow-map pass per light, then every pass finishes its set-up.
    void applicationInitFinished(ObjectManager* scene);
    // Posts the new state through `gui`, or on the standard output stream without one.
    void switchUsingVSync(IngameGui* gui);
    void addTrianglesToDrawnCounter(unsigned count) { statistics.addDrawnTriangles(count); }
    unsigned trianglesDrawn() const { return statistics.drawnTriangles; }
    Cuda* cudaManager() const;
    // The pass that runs `stage` of the frame table; null for a stage no pass of the renderer runs.
    RenderPass* stagePass(FrameStage stage) const;
    // Saves the presented image as "<name>.jpg", whole or not at all
    // (AtomicFileWriter). False, with the reason in `error` (when given) and
    // the file as it was, when it cannot be written.
    bool writeFrontBufferToFile(const std::string& name, std::string* error = nullptr);
    void destroyScene();

    GLFWwindow* window = nullptr;
    Framebuffer* outputFramebuffer = nullptr;
    MainRenderPass* mainPass = nullptr;
    RenderPass* particlePass = nullptr;
    RenderPass* postProcessPass = nullptr;
    RenderPass* debugDrawPass = nullptr;
    std::vector<ShadowMapPass*> shadowMapPasses;
    std::unordered_set<RenderPass*> passes;
    int width = 1280;
    int height = 768;
    bool vSync = false;
    FrameStatistics statistics;  // triangles drawn since the start of the current frame
    // The unbuffered switch: meshes with a client copy draw from it.
    bool unbufferedGeometry = false;

private:
    ShaderManager* shaders;
    TimingSink* timings;
    Camera* viewCamera = nullptr;    // follows the window's size
    ObjectManager* scene = nullptr;  // set once start-up has built it
    bool displayOpened = false;      // glfwInit succeeded
    std::string glfwStartError;      // what GLFW said when glfwInit failed
    void createWindow();
    void presentOutputFramebuffer();
    void readPresentedImage(std::vector<unsigned char>& pixels);
    void renderStage(const FrameStageRow& stage, const FrameContext& frame);
    void renderTimed(RenderPass* pass, const std::string& timingName, const FrameContext& frame);
};

// The GLFW window-size callback: resizes the renderer that owns the window.
void resizeFun(GLFWwindow* window, int width, int height);
