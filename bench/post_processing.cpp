// Time of the post-processing pass at 1280 x 768 on the demo frame, step by
// step: the sun's occlusion query (with its read-back), the lens flare, the
// half-size bloom and the glare; then the whole pass looking towards the sun
// (all four steps) and away from it (query and bloom only). Each iteration
// ends with a finish, so it holds the GL work it started. The CPU column is
// the process's CPU time, the rasteriser's threads included.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_post_processing --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include "DemoApplication.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/PostProcessPass.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"

namespace {

// A corner of the hall's open court from which the sun shows over the roof.
const glm::vec3 courtCorner(-6.0f, 1.8f, 6.5f);

Application* application() { return demoApplication("pyrelle-bench-post"); }

PostProcessPass* pass() { return static_cast<PostProcessPass*>(application()->renderer()->postProcessPass); }

// Looks from the court corner `degrees` beside the sun and shades that view
// once, so the output holds a real image and its depth.
void shadeViewBesideTheSun(float degrees) {
    Application* app = application();
    const glm::vec3 toSun = app->objectManager()->sun()->position() - courtCorner;
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 target = courtCorner + glm::vec3(turn * glm::vec4(toSun, 0.0f));
    app->camera()->setModelMatrix(glm::inverse(glm::lookAt(courtCorner, target, glm::vec3(0.0f, 1.0f, 0.0f))));
    app->renderer()->mainPass->render(demoFrame(application()));
    glFinish();
}

void bindOutput() { pass()->outputFramebuffer->bindForDrawing(nullptr, nullptr); }

void BM_SunQuery(benchmark::State& state) {
    shadeViewBesideTheSun(12.0f);
    for (auto _ : state) {
        bindOutput();
        benchmark::DoNotOptimize(pass()->doSunVisibilityTestAndCalculations(demoFrame(application())));
        glFinish();
    }
    state.counters["samples"] = double(pass()->sunSamplesPassed);
}

void BM_LensFlare(benchmark::State& state) {
    shadeViewBesideTheSun(12.0f);
    bindOutput();
    pass()->doSunVisibilityTestAndCalculations(demoFrame(application()));
    for (auto _ : state) {
        bindOutput();
        pass()->drawLensflare(demoFrame(application()));
        glFinish();
    }
}

void BM_Bloom(benchmark::State& state) {
    shadeViewBesideTheSun(12.0f);
    for (auto _ : state) {
        pass()->drawBloom(demoFrame(application()));
        glFinish();
    }
}

void BM_Glare(benchmark::State& state) {
    shadeViewBesideTheSun(12.0f);
    bindOutput();
    pass()->doSunVisibilityTestAndCalculations(demoFrame(application()));
    for (auto _ : state) {
        pass()->drawGlare(demoFrame(application()));
        glFinish();
    }
}

// The whole pass as the frame runs it, towards the sun (argument 12 degrees
// beside it: every step runs) and away from it (180: query and bloom only).
void BM_WholePass(benchmark::State& state) {
    shadeViewBesideTheSun(float(state.range(0)));
    for (auto _ : state) {
        pass()->render(demoFrame(application()));
        glFinish();
    }
    state.counters["sunVisible"] = pass()->sunVisibility > 0.0f ? 1.0 : 0.0;
}

}  // namespace

BENCHMARK(BM_SunQuery)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LensFlare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Glare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WholePass)->Arg(12)->Arg(180)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
