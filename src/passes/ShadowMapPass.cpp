#include "passes/ShadowMapPass.h"

#include <malloc.h>

#include "frame/FrameContext.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"

ShadowMapPass::~ShadowMapPass() {
    releaseCache();
    delete framebuffer;
}

void ShadowMapPass::init() {
    auto* moments = new FramebufferTexture(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, FramebufferTexture::RG32F, false);
    auto* depth = new FramebufferTexture(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT, FramebufferTexture::DEPTH32F, false);
    framebuffer = new Framebuffer(moments, depth);
    framebuffer->resize(Size, Size);
}

FramebufferTexture* ShadowMapPass::depthBuffer() const { return framebuffer->colorTexture0; }

void ShadowMapPass::internalRender(const FrameContext& frame) {
    // Back faces culled in every frame, the first included (the state at start-up leaves culling off).
    glEnable(GL_CULL_FACE);
    ShaderManager* shaders = frame.shaders;
    Shader* shader = shaders->activateShader(ShaderManager::ShaderName::ShadowMap);
    shader->setCamera(light->camera);
    ObjectManager* scene = frame.scene;

    // A light on a keyframed path moves every frame once the path starts: no key to keep.
    bool unchanged = false;
    if (useStaticCache && !light->animated) {
        StaticShadowCache::Key key =
            StaticShadowCache::keyOf(*light->camera, scene->geometryObjects, shader, shaders->generation());
        unchanged = key == previousKey;
        previousKey = std::move(key);
    }
    if (!unchanged) {
        releaseCache();
        drawWholeScene(frame);
        return;
    }
    if (!cache) {
        cache = new StaticShadowCache(*framebuffer);
        cache->bindForBuilding();
        scene->drawGeometryObjects(frame, light->camera, ObjectManager::Motion::Static);
        ++cacheBuilds;
        mapShowsCache = false;
    }
    std::vector<StaticShadowCache::Entry> moving = StaticShadowCache::entriesOf(scene->geometryObjects, false);
    if (mapShowsCache && moving == drawnMovingObjects) return;
    // The map differs from the cache only where the last frame's moving objects were drawn.
    if (mapShowsCache) {
        for (const StaticShadowCache::Region& region : drawnRegions) cache->copyTo(framebuffer, region);
    } else {
        cache->copyTo(framebuffer);
    }
    framebuffer->bindForDrawing(nullptr, nullptr);
    scene->drawGeometryObjects(frame, light->camera, ObjectManager::Motion::Moving);
    drawnRegions.clear();
    const glm::mat4 viewProjection = light->camera->viewProjectionMatrix();
    for (const StaticShadowCache::Entry& object : moving)
        drawnRegions.push_back(StaticShadowCache::regionReachedBy(object, viewProjection, Size, Size));
    drawnMovingObjects = std::move(moving);
    mapShowsCache = true;
    ++version;
}

// A moving light holds no cache. The allocator keeps large freed blocks for
// reuse, so their pages are handed back explicitly.
void ShadowMapPass::releaseCache() {
    if (!cache) return;
    delete cache;
    cache = nullptr;
    malloc_trim(0);
}

// In the order the cached path draws, static objects first, so that surfaces
// tied in depth resolve the same with and without the cache.
void ShadowMapPass::drawWholeScene(const FrameContext& frame) {
    mapShowsCache = false;
    ++version;
    framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
    framebuffer->bindForDrawing(nullptr, nullptr);
    frame.scene->drawGeometryObjects(frame, light->camera, ObjectManager::Motion::Static);
    frame.scene->drawGeometryObjects(frame, light->camera, ObjectManager::Motion::Moving);
}
