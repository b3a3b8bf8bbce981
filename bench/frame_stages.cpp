// Frame time of the demo scene at 1280 x 768, stage by stage: shadow passes,
// the main pass (G-buffer raster plus compute shading), the compute shading
// alone (interop copies and kernels), each kernel alone (the ray tracer at 6
// and at 4 samples, with its rays per second), and presentation. The deferred
// and filter kernels run with each instruction set (argument 0 portable, 1 AVX2);
// the deferred kernel also at three frames along the benchmark path. The
// temporal mode's variance-guided filter runs alone over its history.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_frame_stages --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <ctime>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "DemoApplication.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "cuda/Cuda.h"
#include "cuda/DeferredRenderKernel.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/VarianceGuidedFilterKernel.h"
#include "device/KernelInstructionSet.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"

namespace {

Application* application() { return demoApplication("pyrelle-bench-frame"); }

Renderer* renderer() { return application()->renderer(); }

// Waits for GL so that each measurement holds the work it started.
void finishGl() { glFinish(); }

// Runs a kernel benchmark with the instruction set of its argument (0 portable,
// 1 AVX2), named in its label; the best set is restored afterwards.
class InstructionSetOfArgument {
public:
    explicit InstructionSetOfArgument(benchmark::State& state) : previous(device::activeKernelInstructionSet()) {
        auto set = state.range(0) ? device::KernelInstructionSet::Avx2 : device::KernelInstructionSet::Portable;
        device::useKernelInstructionSet(set);
        state.SetLabel(device::kernelInstructionSetName(device::activeKernelInstructionSet()));
    }
    ~InstructionSetOfArgument() { device::useKernelInstructionSet(previous); }

private:
    device::KernelInstructionSet previous;
};

void BM_ShadowPasses(benchmark::State& state) {
    application();
    for (auto _ : state) {
        for (ShadowMapPass* pass : renderer()->shadowMapPasses) pass->render(demoFrame(application()));
        finishGl();
    }
}

void BM_MainPass(benchmark::State& state) {
    application();
    for (auto _ : state) {
        renderer()->mainPass->render(demoFrame(application()));
        finishGl();
    }
}

// The whole compute stage of a still frame; argument 0: frame mode, 2: the
// temporal mode at 2 samples a frame. CPU time of every thread per frame, and
// the stage's share timed by the renderer itself.
void BM_ComputeShading(benchmark::State& state) {
    application();
    Cuda* cuda = renderer()->mainPass->cuda;
    const bool temporal = state.range(0) > 0;
    cuda->setIndirectLightMode(temporal ? IndirectLightMode::Temporal : IndirectLightMode::Frame);
    if (temporal) cuda->setTemporalSampleCount(int(state.range(0)));
    renderer()->mainPass->render(demoFrame(application()));
    for (auto _ : state) {
        cuda->deferredRender(demoFrame(application()));
        finishGl();
    }
    cuda->setIndirectLightMode(IndirectLightMode::Frame);
}

// Launches the deferred kernel once per iteration over the arrays the last
// frame mapped, with the filtered indirect light bound as the frame binds it.
void launchDeferredKernelOverTheLastFrame(benchmark::State& state) {
    Cuda* cuda = renderer()->mainPass->cuda;
    device::cudaChannelFormatDesc format =
        device::cudaCreateChannelDesc(32, 32, 0, 0, device::cudaChannelFormatKindUnsigned);
    device::cudaBindTexture2D(nullptr, gt_rayCastResults, cuda->rayCastResults1, format, tracedColumns(1280),
                              tracedRows(768), cuda->rayCastResults1Pitch);
    for (auto _ : state) launchDeferredRenderKernel(1280, 768);
    device::cudaUnbindTexture(gt_rayCastResults);
}

// The kernels alone run on the arrays the last frame mapped: their host images
// stay allocated between frames. The deferred kernel reads the filtered
// indirect light through its texture, bound as the frame binds it.
void BM_DeferredKernel(benchmark::State& state) {
    application();
    InstructionSetOfArgument instructionSet(state);
    renderer()->mainPass->render(demoFrame(application()));
    launchDeferredKernelOverTheLastFrame(state);
}

// The deferred kernel at frame N of the benchmark's path (steps of 0.05 s, as
// scripts/bench takes them), with the instruction set of the first argument:
// later views of the hall light more of it from both lights and cost more.
// The application only moves forward, so the frames are taken in order.
void BM_DeferredKernelAtFrame(benchmark::State& state) {
    static int framesAdvanced = 0;
    application();
    InstructionSetOfArgument instructionSet(state);
    for (; framesAdvanced < state.range(1); ++framesAdvanced) application()->update(0.05f);
    renderer()->renderScene(application()->camera());
    finishGl();
    launchDeferredKernelOverTheLastFrame(state);
}

// Rays one launch of the tracer shoots per sample: one per traced 2 x 2 block
// whose first pixel is not sky, read from the G-buffer the last frame mapped.
int64_t tracedBlocks() {
    int64_t blocks = 0;
    for (int y = 0; y < 768; y += 2)
        for (int x = 0; x < 1280; x += 2)
            if (device::surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y).w != kSkyMaterialIndex) ++blocks;
    return blocks;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The tracer over the demo frame at K samples per block, with the shadow maps
// point-filtered as during the frame's launch.
template <int K>
void BM_RayTraceKernel(benchmark::State& state) {
    application();
    renderer()->mainPass->render(demoFrame(application()));
    for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = device::cudaFilterModePoint;
    const int64_t rays = tracedBlocks() * K;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) launchRayTraceKernelWithSamples<K>(1280, 768);
    const double cpuSpent = processCpuSeconds() - cpuBefore;
    for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = device::cudaFilterModeLinear;
    // The CPU time of every thread of the process per launch, which a shared
    // machine disturbs far less than the wall-clock time.
    state.counters["cpu_ms"] = 1000.0 * cpuSpent / double(state.iterations());
    state.counters["rays"] = double(rays);
    state.counters["rays/s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsIterationInvariantRate);
}

// Both filter passes, each reading the buffer the frame binds for it.
// The temporal mode's variance-guided filter alone, over the history of
// eight still frames rendered in that mode (no texel young any more).
void BM_VarianceGuidedFilter(benchmark::State& state) {
    application();
    Cuda* cuda = renderer()->mainPass->cuda;
    cuda->setIndirectLightMode(IndirectLightMode::Temporal);
    for (int frame = 0; frame < 8; ++frame) renderer()->mainPass->render(demoFrame(application()));
    for (auto _ : state) launchVarianceGuidedFilterKernel(1280, 768);
    cuda->setIndirectLightMode(IndirectLightMode::Frame);
}

void BM_FilterKernels(benchmark::State& state) {
    application();
    InstructionSetOfArgument instructionSet(state);
    renderer()->mainPass->render(demoFrame(application()));
    Cuda* cuda = renderer()->mainPass->cuda;
    device::cudaChannelFormatDesc format =
        device::cudaCreateChannelDesc(32, 32, 0, 0, device::cudaChannelFormatKindUnsigned);
    for (auto _ : state) {
        device::cudaBindTexture2D(nullptr, gt_rayCastResults, cuda->rayCastResults1, format, tracedColumns(1280),
                                  tracedRows(768), cuda->rayCastResults1Pitch);
        launchIndirectLightFilterKernel(0, 1280, 768);
        device::cudaBindTexture2D(nullptr, gt_rayCastResults, cuda->rayCastResults2, format, tracedColumns(1280),
                                  tracedRows(768), cuda->rayCastResults2Pitch);
        launchIndirectLightFilterKernel(1, 1280, 768);
    }
    device::cudaUnbindTexture(gt_rayCastResults);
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
BENCHMARK(BM_ComputeShading)
    ->ArgName("temporal_samples")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
// Wall time, and the CPU time of every thread of the process: on a shared
// machine the second shows the work itself.
BENCHMARK(BM_DeferredKernel)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_RayTraceKernel, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RayTraceKernel, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RayTraceKernel, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RayTraceKernel, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VarianceGuidedFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FilterKernels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: it moves the application along its path.
BENCHMARK(BM_DeferredKernelAtFrame)
    ->ArgsProduct({{1}, {0, 80, 160}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
