#pragma once
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class Camera;
class Cuda;
class Framebuffer;
class MainRenderPass;
class RenderPass;
class ShadowMapPass;
class Stopwatch;

// Owns the window with its 4.4 core context, the output framebuffer every pass
// draws into, and the passes; runs them in a fixed order each frame and
// presents the output framebuffer.
class Renderer {
public:
    Renderer() = default;
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void init();
    void initSceneOld();
    void resize(int width, int height);
    void renderScene(Camera* camera);
    void applicationInitFinished();
    void switchUsingVSync();
    void addTrianglesToDrawnCounter(unsigned count) { drawnTriangles += count; }
    unsigned trianglesDrawn() const { return drawnTriangles; }
    Cuda* cudaManager() const;
    // Saves the presented image as "<name>.jpg", whole or not at all
    // (AtomicFileWriter). False, with the reason in `error` (when given) and
    // the file as it was, when it cannot be written.
    bool writeFrontBufferToFile(const std::string& name, std::string* error = nullptr);
    void destroyScene();

    // A timing span around GL work: closed by a finish when finishGlForTimings
    // is set, and entered into the application's timing table.
    void startGlSpan(Stopwatch& watch) const;
    void recordGlSpan(const std::string& timingName, Stopwatch& watch) const;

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
    uint32_t drawnTriangles = 0;
    // Close the timing spans of GL work with a finish, so they hold the work
    // and not only its submission. Off by default: a finish stalls the frame.
    bool finishGlForTimings = false;

private:
    bool displayOpened = false;  // glfwInit succeeded
    std::string glfwStartError;  // what GLFW said when glfwInit failed
    void createWindow();
    void setGlobalGlState();
    void presentOutputFramebuffer();
    void readPresentedImage(std::vector<unsigned char>& pixels);
    void renderTimed(RenderPass* pass, const std::string& timingName);
};

// The GLFW window-size callback: resizes the application's renderer.
void resizeFun(GLFWwindow* window, int width, int height);
