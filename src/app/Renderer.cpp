/*
 * Opens the GL window, builds the render passes and runs them through the frame table once per
 * frame. The order of calls is init for the window, context and passes, then
 * applicationInitFinished once the scene exists, then renderScene for the frames. Passes draw into
 * a shared output framebuffer; the presentation stage blits it to the window and swaps, and a
 * screenshot reads the same framebuffer. Size, scene and statistics live in the renderer and reach
 * the passes through a FrameContext.
 */
#include "app/Renderer.h"

#include <FreeImage.h>

#include <cstdlib>
#include <iostream>

#include "app/IngameGui.h"
#include "frame/GlTimingSpan.h"
#include "app/WindowFailure.h"
#include "gl/Framebuffer.h"
#include "passes/DebugDrawPass.h"
#include "passes/MainRenderPass.h"
#include "passes/ParticleSystemsPass.h"
#include "passes/PostProcessPass.h"
#include "passes/RenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/AtomicFileWriter.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "scene/Camera.h"

Renderer::~Renderer() {
    if (window) glfwDestroyWindow(window);
    // The set also holds the main pass and the shadow-map passes, so this loop deletes each pass
    // once. The named pointers and shadowMapPasses only refer to the same objects.
    for (RenderPass* pass : passes) delete pass;
    delete outputFramebuffer;
}

void Renderer::init(Camera* camera, btDiscreteDynamicsWorld* physicsWorld, BvhManager* bvhManager) {
    viewCamera = camera;
    width = 1280;
    height = 768;
    displayOpened = glfwInit() == GLFW_TRUE;
    // The reason is kept at once, because the window hints in createWindow raise an error of their
    // own when GLFW is not initialised.
    if (!displayOpened) glfwStartError = takeGlfwError();
    // Must be set before glewInit runs in createWindow, so that GLEW also loads entry points a
    // core context does not advertise in the old extension string.
    glewExperimental = GL_TRUE;
    createWindow();
    setGlobalGlState();

    outputFramebuffer = new Framebuffer(nullptr, nullptr);
    // The main pass gets the address of shadowMapPasses, which is still empty here;
    // applicationInitFinished fills that same vector later.
    mainPass = new MainRenderPass(outputFramebuffer, &shadowMapPasses, bvhManager, window);
    postProcessPass = new PostProcessPass(outputFramebuffer);
    particlePass = new ParticleSystemsPass(outputFramebuffer);
    debugDrawPass = new DebugDrawPass(outputFramebuffer, physicsWorld);
    passes.insert(mainPass);
    passes.insert(postProcessPass);
    passes.insert(particlePass);
    passes.insert(debugDrawPass);
    // The set has no defined order, so the init of one pass must not rely on another having run.
    for (RenderPass* pass : passes) pass->init();

    if (viewCamera) viewCamera->setViewport(width, height);
    for (RenderPass* pass : passes) pass->screenResize(width, height);
    // The callback is registered last, so a resize event cannot reach a pass before its init.
    // resizeFun finds this renderer through the user pointer.
    glfwSetWindowUserPointer(window, this);
    glfwSetWindowSizeCallback(window, resizeFun);
}

void Renderer::createWindow() {
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
    window = displayOpened ? glfwCreateWindow(1280, 768, "Pyrelle", nullptr, nullptr) : nullptr;
    if (!window) {
        std::cerr << "Could not create window" << std::endl;
        std::cerr << "Renderer::createWindow: "
                  << windowFailureReason(displayOpened, displayOpened ? takeGlfwError() : glfwStartError)
                  << std::endl;
        glfwTerminate();
        std::exit(1);
    }
    // glewInit looks up its functions through the current context, so this has to come first.
    glfwMakeContextCurrent(window);
    GLenum status = glewInit();
    if (status != GLEW_OK) {
        std::cerr << "GLEW Error: " << glewGetErrorString(status) << std::endl;
        std::exit(1);
    }
    std::cout << "Using OpenGL: " << glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR) << "."
              << glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR) << "."
              << glfwGetWindowAttrib(window, GLFW_CONTEXT_REVISION) << std::endl;
}

void Renderer::setGlobalGlState() {
    glEnable(GL_DEPTH_TEST);
    // Lets vertex shaders choose the point size through gl_PointSize instead of the fixed
    // glPointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
}

void Renderer::initSceneOld() {
    std::cout << "Renderer::initScene()" << std::endl;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Renderer::resize(int newWidth, int newHeight) {
    // A minimised window reports 0 x 0: keep every buffer at its last size
    // until the window comes back with a real one.
    if (newWidth <= 0 || newHeight <= 0) return;
    // Later frame contexts, the presenting blit and the screenshot all read these two fields, so
    // they change together with the camera and the passes.
    width = newWidth;
    height = newHeight;
    if (viewCamera) viewCamera->setViewport(newWidth, newHeight);
    for (RenderPass* pass : passes) pass->screenResize(newWidth, newHeight);
}

void resizeFun(GLFWwindow* window, int width, int height) {
    if (auto* renderer = static_cast<Renderer*>(glfwGetWindowUserPointer(window))) renderer->resize(width, height);
}

// Passes still to come may be absent; a pass that is absent or off records no time.
void Renderer::renderTimed(RenderPass* pass, const std::string& timingName, const FrameContext& frame) {
    if (!pass || !pass->enabled) return;
    // The span is a local that lives until the method returns, so it encloses the render call.
    GlTimingSpan span(timings, timingName);
    pass->render(frame);
}

FrameContext Renderer::frameContext(Camera* camera) {
    FrameContext frame;
    frame.camera = camera;
    frame.scene = scene;
    frame.shaders = shaders;
    frame.timings = timings;
    // Passes get a pointer to the renderer's own counter, so what they add shows up in
    // trianglesDrawn.
    frame.statistics = &statistics;
    frame.width = width;
    frame.height = height;
    frame.unbufferedGeometry = unbufferedGeometry;
    return frame;
}

// The stages in the order of the frame table.
void Renderer::renderScene(Camera* camera) {
    // The count then stands until the next frame begins, which lets IngameGui::update print it
    // between frames.
    statistics.drawnTriangles = 0;
    const FrameContext frame = frameContext(camera);
    for (size_t i = 0; i < frameStageCount; ++i) renderStage(frameStages()[i], frame);
}

// The compute stage's rows run inside the main pass, which also times its
// raster; the frame loop times the whole frame.
void Renderer::renderStage(const FrameStageRow& stage, const FrameContext& frame) {
    if (stage.work == StageWork::Presentation) {
        // The span covers the swap as well as the blit, so time spent waiting in glfwSwapBuffers
        // with VSync on counts towards this stage.
        GlTimingSpan presentation(timings, *stage.timingName);
        presentOutputFramebuffer();
        glfwSwapBuffers(window);
        return;
    }
    if (stage.work != StageWork::GlPass) return;
    if (stage.stage == FrameStage::ShadowMaps) {
        if (shadowMapPasses.empty()) return;
        // One span encloses the passes of all lights, so the stage has a single time however many
        // lights there are.
        GlTimingSpan shadows(timings, *stage.timingName);
        for (RenderPass* shadowPass : shadowMapPasses) shadowPass->render(frame);
    } else if (stage.stage == FrameStage::GBufferRaster) {
        // Called without renderTimed, whose span would count the raster twice.
        if (mainPass) mainPass->render(frame);
    } else {
        renderTimed(stagePass(stage.stage), *stage.timingName, frame);
    }
}

// Serves both renderStage and the keyboard switches. Shadow maps give null because they have one
// pass per light; renderTimed and the key handler's togglePass both take null as nothing to do.
RenderPass* Renderer::stagePass(FrameStage stage) const {
    switch (stage) {
    case FrameStage::GBufferRaster: return mainPass;
    case FrameStage::DebugDraw: return debugDrawPass;
    case FrameStage::Particles: return particlePass;
    case FrameStage::PostProcessing: return postProcessPass;
    default: return nullptr;
    }
}

void Renderer::presentOutputFramebuffer() {
    Framebuffer::unbindFromDrawing();
    outputFramebuffer->bindForReading();
    // Source and target rectangles are equal, so the pixels are copied without scaling.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    Framebuffer::unbindFromReading();
}

void Renderer::applicationInitFinished(ObjectManager* finishedScene) {
    scene = finishedScene;
    if (scene) {
        for (Light* light : scene->lights) {
            // The lights are known only now, after the loop in init has run, so each shadow pass
            // needs its own init call here.
            auto* shadowPass = new ShadowMapPass(light);
            shadowPass->init();
            shadowMapPasses.push_back(shadowPass);
            // Membership in both containers matters: the vector gives the drawing order, the set
            // brings set-up, resizing and deletion. It is filled before the loop below so that the
            // new passes finish their set-up too.
            passes.insert(shadowPass);
        }
    }
    const FrameContext setUp = frameContext(viewCamera);
    for (RenderPass* pass : passes) pass->applicationInitFinished(setUp);
}

void Renderer::switchUsingVSync(IngameGui* gui) {
    vSync = !vSync;
    std::string message = std::string("Switched VSync ") + (vSync ? "on." : "off.");
    if (gui)
        gui->postMessage(message);
    else
        std::cout << message << std::endl;
    // Acts on the context current on the calling thread: 1 waits for a vertical retrace at each
    // swap, 0 does not wait.
    glfwSwapInterval(vSync ? 1 : 0);
}

// Null until init has built the main pass, so callers have to check.
Cuda* Renderer::cudaManager() const { return mainPass ? mainPass->cuda : nullptr; }

bool Renderer::writeFrontBufferToFile(const std::string& name, std::string* error) {
    // Three bytes per pixel without row padding: 1280 x 768 takes 2,949,120 bytes.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    readPresentedImage(pixels);

    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    // Row 0 is the bottom row in both the GL read-out and the bitmap.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At width 1280, pixel x = 2 in row 1 starts at byte (1280 + 2) * 3 = 3846.
            size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
            RGBQUAD colour{};
            colour.rgbRed = pixels[i];
            colour.rgbGreen = pixels[i + 1];
            colour.rgbBlue = pixels[i + 2];
            FreeImage_SetPixelColor(bitmap, x, y, &colour);
        }
    }
    // Encoded in memory, then written whole or not at all: a failed write
    // leaves whatever "<name>.jpg" held before.
    std::string jpeg;
    FIMEMORY* memory = FreeImage_OpenMemory();
    const bool encoded = memory && FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, JPEG_QUALITYSUPERB);
    BYTE* bytes = nullptr;
    DWORD byteCount = 0;
    // The acquired bytes belong to the memory stream, so they are copied into the string before
    // the stream is closed.
    if (encoded && FreeImage_AcquireMemory(memory, &bytes, &byteCount))
        jpeg.assign(reinterpret_cast<const char*>(bytes), byteCount);
    if (memory) FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    // An empty string stands for any failure above: no stream, a failed encoding or no access to
    // its bytes.
    if (jpeg.empty()) {
        if (error) *error = "the image could not be encoded as JPEG";
        return false;
    }
    return writeFileAtomically(name + ".jpg", jpeg, error);
}

// The presented frame is the output framebuffer's colour buffer, blitted 1:1 to
// the window. Software GLX (Mesa under Xvfb) cannot read a window's front buffer
// back (it reads as black), so the image is read from its source instead.
void Renderer::readPresentedImage(std::vector<unsigned char>& pixels) {
    // The default alignment of 4 pads rows: at width 1281 a row of 3843 bytes would take 3844, and
    // the read would overrun the tightly packed buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (outputFramebuffer) {
        outputFramebuffer->bindForReading();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        glReadBuffer(GL_FRONT_LEFT);
    }
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    Framebuffer::unbindFromReading();
}

void Renderer::destroyScene() { glfwTerminate(); }
