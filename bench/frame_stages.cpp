// Frame time of the demo scene at 1280 x 768, stage by stage: shadow passes,
// the main pass (G-buffer raster plus compute shading), the compute shading
// alone (interop copies and kernels), each kernel alone, and presentation.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_frame_stages --benchmark_repetitions=3
//
// Runs from a temporary working directory beside the repository's data/, so
// BVH cache files land there and not in the tree.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/Application.h"
#include "app/Renderer.h"
#include "cuda/Cuda.h"
#include "cuda/DeferredRenderKernel.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/RayTraceKernel.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"

namespace {

namespace fs = std::filesystem;

// Builds the whole application once, in a working directory beside data/.
Application* application() {
    static Application* app = [] {
        fs::path root = fs::temp_directory_path() / "pyrelle-bench-frame";
        fs::create_directories(root / "work");
        std::error_code ignored;
        fs::create_directory_symlink(fs::path(PYRELLE_BENCH_DATA_DIR), root / "data", ignored);
        fs::current_path(root / "work");
        std::cout.setstate(std::ios::failbit);  // keep the start-up lines out of the report
        Application* made = Application::instance();
        made->init();
        // One frame first: shader programs and the rasteriser's code are made on first use.
        made->renderer()->renderScene(made->camera());
        glFinish();
        std::cout.clear();
        return made;
    }();
    return app;
}

Renderer* renderer() { return application()->renderer(); }

// Waits for GL so that each measurement holds the work it started.
void finishGl() { glFinish(); }

void BM_ShadowPasses(benchmark::State& state) {
    application();
    for (auto _ : state) {
        for (ShadowMapPass* pass : renderer()->shadowMapPasses) pass->render();
        finishGl();
    }
}

void BM_MainPass(benchmark::State& state) {
    application();
    for (auto _ : state) {
        renderer()->mainPass->render();
        finishGl();
    }
}

void BM_ComputeShading(benchmark::State& state) {
    application();
    renderer()->mainPass->render();
    for (auto _ : state) {
        renderer()->mainPass->cuda->deferredRender();
        finishGl();
    }
}

// The kernels alone run on the arrays the last frame mapped: their host images
// stay allocated between frames. The deferred kernel reads the filtered
// indirect light through its texture, bound here as the frame binds it.
void BM_DeferredKernel(benchmark::State& state) {
    application();
    renderer()->mainPass->render();
    Cuda* cuda = renderer()->mainPass->cuda;
    device::cudaChannelFormatDesc format = device::cudaCreateChannelDesc(32, 32, 0, 0, device::cudaChannelFormatKindUnsigned);
    device::cudaBindTexture2D(nullptr, gt_rayCastResults, cuda->rayCastResults1, format, 1280, 768,
                              cuda->rayCastResults1Pitch);
    for (auto _ : state) launchDeferredRenderKernel(1280, 768);
    device::cudaUnbindTexture(gt_rayCastResults);
}

void BM_RayTraceKernel(benchmark::State& state) {
    application();
    renderer()->mainPass->render();
    for (auto _ : state) launchRayTraceKernel(1280, 768);
}

void BM_FilterKernels(benchmark::State& state) {
    application();
    renderer()->mainPass->render();
    for (auto _ : state) {
        launchIndirectLightFilterKernel(0, 1280, 768);
        launchIndirectLightFilterKernel(1, 1280, 768);
    }
}

void BM_WholeFrame(benchmark::State& state) {
    application();
    for (auto _ : state) {
        renderer()->renderScene(application()->camera());
        finishGl();
    }
}

}  // namespace

BENCHMARK(BM_ShadowPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MainPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeShading)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeferredKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RayTraceKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterKernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
