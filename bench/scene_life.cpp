// Per-frame cost of the scene's life on the demo scene: the physics step with
// the boxes being kicked about, and the space dust's transform-feedback update.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_scene_life --benchmark_repetitions=5
//
// Runs from a temporary working directory beside the repository's data/.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <iostream>

#include "DemoApplication.h"
#include "app/Application.h"
#include "scene/ObjectManager.h"
#include "scene/SpaceDust.h"

namespace {

const float frameTime = 1.0f / 60.0f;

// The whole application, then 20 simulated seconds so that the kicks have begun.
Application* application() {
    static Application* app = [] {
        Application* made = demoApplication("pyrelle-bench-scene-life");
        std::cout.setstate(std::ios::failbit);  // the status lines of the simulated seconds
        for (int frame = 0; frame < 20 * 60; ++frame) made->update(frameTime);
        glFinish();
        std::cout.clear();
        return made;
    }();
    return app;
}

// The scene's objects (boxes kicked, dust advanced) and one physics step, as a frame does them.
void BM_PhysicsStep(benchmark::State& state) {
    Application* app = application();
    for (auto _ : state) {
        state.PauseTiming();
        app->objectManager()->update(frameTime);
        glFinish();
        state.ResumeTiming();
        app->stepSimulation(frameTime);
    }
}

void BM_DustUpdate(benchmark::State& state) {
    SpaceDust* dust = application()->objectManager()->spaceDust;
    for (auto _ : state) {
        dust->update(frameTime);
        glFinish();
    }
}

}  // namespace

BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DustUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
