// The per-frame GL interop copies at 1280 x 768: the G-buffer and a shadow map
// in, the lit result out. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <vector>

#include "device/GraphicsResource.h"
#include "device/Runtime.h"

using namespace device;

namespace {

// A hidden window with a 4.4 core context, made once.
bool haveContext() {
    // The outcome is kept, failure included, so later calls neither retry nor open a second
    // window. The context stays current on the thread that made it.
    static bool ready = [] {
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 4);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* window = glfwCreateWindow(64, 64, "device interop bench", nullptr, nullptr);
        if (!window) return false;
        glfwMakeContextCurrent(window);
        // Lets GLEW load entry points that a core profile does not list in the old extension
        // string. glewInit needs the context to be current already.
        glewExperimental = GL_TRUE;
        bool ok = glewInit() == GLEW_OK;
        // glewInit can leave an error behind in a core profile; reading it here keeps it from
        // being blamed on a later call.
        glGetError();
        return ok;
    }();
    return ready;
}

GLuint makeTexture(GLenum internalFormat, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Maps and unmaps one texture per iteration with the given flags.
void mapAndUnmap(benchmark::State& state, GLenum internalFormat, int width, int height, int bytesPerTexel,
                 unsigned mapFlags) {
    if (!haveContext()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    GLuint texture = makeTexture(internalFormat, width, height);
    cudaGraphicsResource_t resource = nullptr;
    if (cudaGraphicsGLRegisterImage(&resource, texture, GL_TEXTURE_2D,
                                    cudaGraphicsRegisterFlagsSurfaceLoadStore) != cudaSuccess) {
        state.SkipWithError("registration failed");
        return;
    }
    // The flags tell the runtime which direction matters: read-only contents need not go back to
    // GL, and discarded contents need not be fetched. They must be set while the resource is
    // unmapped.
    cudaGraphicsResourceSetMapFlags(resource, mapFlags);
    for (auto _ : state) {
        cudaGraphicsMapResources(1, &resource);
        cudaGraphicsUnmapResources(1, &resource);
        // Inside the timed loop, so each iteration includes the GL work it queued.
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(width) * height * bytesPerTexel);
    // The registration refers to the texture, so it is released first.
    cudaGraphicsUnregisterResource(resource);
    glDeleteTextures(1, &texture);
}

void BM_MapGBufferIn(benchmark::State& state) {
    // Four 32-bit channels make 16 bytes a texel, or 15 728 640 bytes per iteration.
    mapAndUnmap(state, GL_RGBA32UI, 1280, 768, 16, cudaGraphicsMapFlagsReadOnly);
}
BENCHMARK(BM_MapGBufferIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapShadowMapIn(benchmark::State& state) {
    // Two 32-bit floats make 8 bytes a texel, or 8 388 608 bytes per iteration.
    mapAndUnmap(state, GL_RG32F, 1024, 1024, 8, cudaGraphicsMapFlagsReadOnly);
}
BENCHMARK(BM_MapShadowMapIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnmapResultOut(benchmark::State& state) {
    mapAndUnmap(state, GL_RGBA8, 1280, 768, 4, cudaGraphicsMapFlagsWriteDiscard);
}
BENCHMARK(BM_UnmapResultOut)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
