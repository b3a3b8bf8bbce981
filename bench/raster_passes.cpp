// Where the rasteriser spends the G-buffer and shadow passes of the demo frame
// at 1280 x 768: the passes as the frame draws them, and variants that take
// one part of the work away (the sky, the scene, all fragment work) or order
// it differently (sky after the scene, a depth pre-pass), or shade it in the
// reference form (the size class chosen per fragment), or draw the shadow maps
// with and without their static-objects caches. Wall-clock time and
// the CPU time of every thread of the process (the rasteriser's threads
// included), which is the steadier figure on a shared machine.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_raster_passes --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "DemoApplication.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/DeferredGeometryShader.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"

namespace {

Application* application() { return demoApplication("pyrelle-bench-raster"); }
MainRenderPass* mainPass() { return application()->renderer()->mainPass; }

void clearAndBindGBuffer() {
    Framebuffer* gBuffer = mainPass()->gBuffer;
    gBuffer->clear(Framebuffer::DepthBit);
    const GLuint zero[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gBuffer->framebufferId);
    glClearBufferuiv(GL_COLOR, 0, zero);
    gBuffer->bindForDrawing(nullptr, nullptr);
}

void drawSky() {
    Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::DeferredSkyBox);
    shader->setCamera(application()->camera());
    application()->objectManager()->drawSkyBox(demoFrame(application()), application()->camera());
}

void drawScene() {
    Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::DeferredGeometry);
    shader->setCamera(application()->camera());
    application()->objectManager()->drawGeometryObjects(demoFrame(application()), application()->camera());
}

// The scene in the reverse of its list order: the hall before the boxes.
void drawSceneReversed(Camera* camera) {
    ObjectManager* scene = application()->objectManager();
    camera->activate();
    for (auto object = scene->geometryObjects.rbegin(); object != scene->geometryObjects.rend(); ++object)
        scene->internalDrawObject(demoFrame(application()), *object, camera);
}

template <class Draw>
void measure(benchmark::State& state, Draw draw) {
    application();
    for (auto _ : state) {
        draw();
        glFinish();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void BM_GBuffer(benchmark::State& state) {
    measure(state, [] { mainPass()->rasteriseGBuffer(demoFrame(application())); });
}

void BM_GBufferClearOnly(benchmark::State& state) {
    measure(state, [] { clearAndBindGBuffer(); });
}

void BM_GBufferSkyOnly(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        drawSky();
    });
}

void BM_GBufferSceneOnly(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        drawScene();
    });
}

// Vertex work, clipping and culling alone: nothing reaches the rasteriser.
void BM_GBufferSceneVerticesOnly(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        glEnable(GL_RASTERIZER_DISCARD);
        drawScene();
        glDisable(GL_RASTERIZER_DISCARD);
    });
}

// The order the pass used before: the sky first, shaded at every pixel, then
// the scene over it. The pass now draws the sky after the scene, where only
// the pixels it shows shade it; the G-buffer is the same texel for texel.
void BM_GBufferSkyFirst(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        drawSky();
        drawScene();
    });
}

// Depth of the scene first without colour, then shading only the nearest
// fragment of each pixel.
void BM_GBufferDepthPrePass(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawScene();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        drawScene();
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        drawSky();
    });
}

void BM_GBufferHallFirst(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        drawSky();
        Shader* shader =
            application()->shaderManager()->activateShader(ShaderManager::ShaderName::DeferredGeometry);
        shader->setCamera(application()->camera());
        drawSceneReversed(application()->camera());
    });
}

// The G-buffer program's reference form: every fragment picks among the four
// size-class arrays, and meshes are drawn whole. The pass draws runs of one
// size class with one array sampler instead; the G-buffer is the same.
Shader* sizeClassPerFragmentProgram() {
    static DeferredGeometryShader* program = [] {
        auto* shader = new DeferredGeometryShader(true);
        ShaderManager::applyCatalogueBits(ShaderManager::ShaderName::DeferredGeometry, shader);
        shader->setCapabilities(0);  // meshes drawn whole
        shader->assemble();
        return shader;
    }();
    return program;
}

void BM_GBufferSceneSizeClassPerFragment(benchmark::State& state) {
    measure(state, [] {
        clearAndBindGBuffer();
        application()->shaderManager()->activateShader(sizeClassPerFragmentProgram());
        sizeClassPerFragmentProgram()->setCamera(application()->camera());
        application()->objectManager()->drawGeometryObjects(demoFrame(application()), application()->camera());
    });
}

// Each pass with its static-objects cache on or off; restored when done.
class ShadowCaches {
public:
    ShadowCaches(bool first, bool second) {
        passes()[0]->useStaticCache = first;
        passes()[1]->useStaticCache = second;
    }
    ~ShadowCaches() {
        for (ShadowMapPass* pass : passes()) pass->useStaticCache = true;
    }
    static const std::vector<ShadowMapPass*>& passes() { return application()->renderer()->shadowMapPasses; }
};

void renderShadowPasses() {
    for (ShadowMapPass* pass : ShadowCaches::passes()) pass->render(demoFrame(application()));
}

// Moves every moving object (the boxes) a hundredth of a unit to and fro, as
// they move in every frame until they come to rest: a still light's map then
// copies back from its cache and draws the boxes, where with the boxes at rest
// it is left as it is.
class MovingBoxes {
public:
    MovingBoxes() {
        for (Object* object : application()->objectManager()->geometryObjects)
            if (!object->isStaticObject()) boxes.push_back({object, object->modelMatrix()});
    }
    ~MovingBoxes() {
        for (const auto& [box, start] : boxes) box->setModelMatrix(start);
    }
    void nudge() {
        step = !step;
        for (const auto& [box, start] : boxes)
            box->setModelMatrix(glm::translate(start, glm::vec3(step ? 0.01f : 0.0f, 0.0f, 0.0f)));
    }

private:
    std::vector<std::pair<Object*, glm::mat4>> boxes;
    bool step = false;
};

// As a frame of the demo path renders them while the boxes move: the first
// light stands still and draws its static objects from its cache, the second
// follows its animation and draws the whole scene.
void BM_ShadowPasses(benchmark::State& state) {
    ShadowCaches caches(true, false);
    MovingBoxes boxes;
    measure(state, [&boxes] {
        boxes.nudge();
        renderShadowPasses();
    });
}

void BM_ShadowPassesWithoutCache(benchmark::State& state) {
    ShadowCaches caches(false, false);
    measure(state, renderShadowPasses);
}

// One light's pass (0 or 1), its cache off (0), on with the boxes moving (1)
// or on with the boxes at rest (2). The second light follows a path, so it
// draws the whole scene either way.
void BM_ShadowPassOfLight(benchmark::State& state) {
    ShadowCaches caches(state.range(1) != 0, state.range(1) != 0);
    ShadowMapPass* pass = ShadowCaches::passes().at(size_t(state.range(0)));
    MovingBoxes boxes;
    const bool moving = state.range(1) != 2;
    measure(state, [pass, &boxes, moving] {
        if (moving) boxes.nudge();
        pass->render(demoFrame(application()));
    });
}

void BM_ShadowPassesHallFirst(benchmark::State& state) {
    measure(state, [] {
        for (ShadowMapPass* pass : application()->renderer()->shadowMapPasses) {
            pass->framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
            pass->framebuffer->bindForDrawing(nullptr, nullptr);
            Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::ShadowMap);
            shader->setCamera(pass->light->camera);
            drawSceneReversed(pass->light->camera);
        }
    });
}

void BM_ShadowPassesVerticesOnly(benchmark::State& state) {
    ShadowCaches caches(false, false);
    measure(state, [] {
        glEnable(GL_RASTERIZER_DISCARD);
        renderShadowPasses();
        glDisable(GL_RASTERIZER_DISCARD);
    });
}

}  // namespace

#define RASTER_BENCHMARK(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)

RASTER_BENCHMARK(BM_GBuffer);
RASTER_BENCHMARK(BM_GBufferClearOnly);
RASTER_BENCHMARK(BM_GBufferSkyOnly);
RASTER_BENCHMARK(BM_GBufferSceneOnly);
RASTER_BENCHMARK(BM_GBufferSceneVerticesOnly);
RASTER_BENCHMARK(BM_GBufferSceneSizeClassPerFragment);
RASTER_BENCHMARK(BM_GBufferSkyFirst);
RASTER_BENCHMARK(BM_GBufferDepthPrePass);
RASTER_BENCHMARK(BM_GBufferHallFirst);
RASTER_BENCHMARK(BM_ShadowPasses);
RASTER_BENCHMARK(BM_ShadowPassesWithoutCache);
RASTER_BENCHMARK(BM_ShadowPassOfLight)->ArgsProduct({{0, 1}, {0, 1, 2}});
RASTER_BENCHMARK(BM_ShadowPassesHallFirst);
RASTER_BENCHMARK(BM_ShadowPassesVerticesOnly);
