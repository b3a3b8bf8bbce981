#pragma once
#include "passes/RenderPass.h"
#include "passes/StaticShadowCache.h"

class Framebuffer;
class FramebufferTexture;
class Light;

// Renders the scene from one light into a 1024 x 1024 texture of depth moments
// (w, w²) for variance shadow mapping. While the light stands still, the static
// objects come from a cache and only the moving ones are drawn. A light that
// moved since the last frame, or follows a keyframed path, is drawn whole and
// holds no cache, so it never pays for one it cannot use. Of the cache, only
// the texels the last frame's moving objects can have reached are copied back;
// while the moving objects stand still as well, the map already shows the
// frame and is left as it is.
class ShadowMapPass : public RenderPass {
public:
    static constexpr int Size = 1024;

    explicit ShadowMapPass(Light* light) : light(light) {}
    ~ShadowMapPass() override;

    void init() override;
    // The RG32F moment texture (not the depth texture) that the compute stage reads.
    FramebufferTexture* depthBuffer() const;

    Light* light;
    Framebuffer* framebuffer = nullptr;
    // Off: every frame draws the whole scene (tests compare the two).
    bool useStaticCache = true;
    // The cache of the current key; none while the light or a static object moves.
    const StaticShadowCache* staticCache() const { return cache; }
    int staticCacheBuilds() const { return cacheBuilds; }
    // Counts the frames that drew the map: equal counts, the same texels.
    unsigned mapVersion() const { return version; }
    // Whoever draws into the map besides the pass calls this, so that the
    // next frame draws it anew.
    void forgetDrawnMap() { mapShowsCache = false; }

protected:
    void internalRender(const FrameContext& frame) override;

private:
    void drawWholeScene(const FrameContext& frame);
    void releaseCache();
    StaticShadowCache* cache = nullptr;
    StaticShadowCache::Key previousKey;
    int cacheBuilds = 0;
    // The map holds the cache with these moving objects drawn over it.
    bool mapShowsCache = false;
    std::vector<StaticShadowCache::Entry> drawnMovingObjects;
    std::vector<StaticShadowCache::Region> drawnRegions;  // the texels each can have reached
    unsigned version = 0;
};
