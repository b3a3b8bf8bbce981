// Shadow-map passes: their moment and depth textures, and what a frame of a
// small scene leaves in them (the scene built by the test, no program started).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "assets/TriangleClusters.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "passes/ShadowMapPass.h"
#include "physics/PhysicalObject.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/GlContext.h"
#include "support/PassScene.h"
#include "support/TempWorkDir.h"

namespace {

GLint internalFormatOf(const FramebufferTexture* texture) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture->textureId);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

std::vector<float> readMoments(const ShadowMapPass& pass) {
    std::vector<float> moments(size_t(ShadowMapPass::Size) * ShadowMapPass::Size * 2);
    glBindTexture(GL_TEXTURE_2D, pass.depthBuffer()->textureId);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, moments.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return moments;
}

class ShadowMapPassTest : public GlTest {};

// The test's scene with one initialised shadow-map pass per light, as the
// renderer makes them once the scene exists.
class ShadowMapPassFrame : public PassSceneTest {
protected:
    void SetUp() override {
        PassSceneTest::SetUp();
        for (Light* light : world->scene->lights) {
            passes.push_back(new ShadowMapPass(light));
            passes.back()->init();
        }
    }
    void TearDown() override {
        for (ShadowMapPass* pass : passes) delete pass;
        PassSceneTest::TearDown();
    }
    std::vector<ShadowMapPass*> passes;
};

}  // namespace

TEST_F(ShadowMapPassTest, HasA1024MomentTextureThatItHandsOutAndADepthTexture) {
    Light light(nullptr);
    ShadowMapPass pass(&light);
    pass.init();
    ASSERT_NE(pass.framebuffer, nullptr);
    EXPECT_EQ(pass.framebuffer->width, 1024);
    EXPECT_EQ(pass.framebuffer->height, 1024);
    ASSERT_EQ(pass.depthBuffer(), pass.framebuffer->colorTexture0);
    EXPECT_EQ(internalFormatOf(pass.depthBuffer()), GL_RG32F) << "the moments, not the depth";
    EXPECT_EQ(internalFormatOf(pass.framebuffer->depthTexture), GL_DEPTH_COMPONENT32F);
    EXPECT_EQ(pass.depthBuffer()->width, 1024);
}

TEST_F(ShadowMapPassFrame, EachLightsMapHoldsTheMomentsOfTheNearestSurface) {
    ASSERT_EQ(passes.size(), 2u);
    for (ShadowMapPass* pass : passes) {
        const GLuint name = pass->depthBuffer()->textureId;
        pass->render(world->frame());
        pass->render(world->frame());
        EXPECT_EQ(pass->depthBuffer()->textureId, name) << "the registered name stays";
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 1024);
        EXPECT_EQ(viewport[3], 1024);

        // Every texel is either cleared (0, 0) or (w, w²) of a surface between
        // the shadow camera's near and far planes.
        const Camera* camera = pass->light->camera;
        const std::vector<float> moments = readMoments(*pass);
        size_t covered = 0;
        for (size_t i = 0; i < moments.size(); i += 2) {
            const float w = moments[i], w2 = moments[i + 1];
            if (w == 0.0f && w2 == 0.0f) continue;
            ++covered;
            ASSERT_GE(w, camera->nearPlane * 0.999f) << "texel " << i / 2;
            ASSERT_LE(w, camera->farPlane * 1.001f) << "texel " << i / 2;
            ASSERT_NEAR(w2, w * w, 1e-5f * w * w) << "texel " << i / 2;
        }
        EXPECT_GT(covered, moments.size() / 2 / 2) << "the lights look down at the floor";
    }
}

// The pass's program lets meshes skip their triangle clusters outside the
// light's clip volume. Drawn again by the same program without that leave,
// every moment and depth of both lights' maps must be bit for bit the same.
TEST_F(ShadowMapPassFrame, SkippingClustersOutsideTheLightsViewChangesNoMoment) {
    ShaderManager& shaders = world->shaders;
    ObjectManager* scene = world->scene;
    Shader wholeMeshes("ShadowMap", true);
    ShaderManager::applyCatalogueBits(ShaderManager::ShaderName::ShadowMap, &wholeMeshes);
    wholeMeshes.setCapabilities(0);
    wholeMeshes.assemble();

    for (ShadowMapPass* pass : passes) {
        Camera* camera = pass->light->camera;
        size_t visibleTriangles = 0;
        std::vector<ElementRange> ranges;
        for (Object* object : scene->geometryObjects) {
            const TriangleClusters& all = object->mesh()->triangleClusters();
            all.visibleRanges(camera->viewProjectionMatrix() * object->modelMatrix(), &ranges);
            for (const ElementRange& range : ranges) visibleTriangles += size_t(range.count);
        }
        pass->render(world->frame());
        const std::vector<float> skipping = readMoments(*pass);

        pass->framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
        pass->framebuffer->bindForDrawing(nullptr, nullptr);
        shaders.activateShader(&wholeMeshes);
        wholeMeshes.setCamera(camera);
        scene->drawGeometryObjects(world->frame(), camera);
        const std::vector<float> whole = readMoments(*pass);
        shaders.activateShader(ShaderManager::ShaderName::ShadowMap);

        EXPECT_EQ(std::memcmp(skipping.data(), whole.data(), whole.size() * sizeof(float)), 0);
        size_t triangles = 0;
        for (Object* object : scene->geometryObjects) triangles += size_t(object->mesh()->numElements());
        EXPECT_LT(visibleTriangles, triangles) << "the light's view leaves some clusters out";
    }
}

namespace {

std::vector<float> readDepth(const ShadowMapPass& pass) {
    std::vector<float> depth(size_t(ShadowMapPass::Size) * ShadowMapPass::Size);
    glBindTexture(GL_TEXTURE_2D, pass.framebuffer->depthTexture->textureId);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return depth;
}

// The whole scene drawn into the pass's map by hand, static objects first or
// in list order; the next render overwrites it.
void drawWholeSceneInto(PassScene& world, ShadowMapPass& pass, bool staticFirst) {
    pass.forgetDrawnMap();
    pass.framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
    pass.framebuffer->bindForDrawing(nullptr, nullptr);
    Shader* shader = world.shaders.activateShader(ShaderManager::ShaderName::ShadowMap);
    shader->setCamera(pass.light->camera);
    ObjectManager* scene = world.scene;
    if (staticFirst) {
        scene->drawGeometryObjects(world.frame(), pass.light->camera, ObjectManager::Motion::Static);
        scene->drawGeometryObjects(world.frame(), pass.light->camera, ObjectManager::Motion::Moving);
    } else {
        scene->drawGeometryObjects(world.frame(), pass.light->camera);
    }
}

// Texels whose moments differ; -1 when some differ by more than a near tie in
// depth can explain (1 % of w).
long tiedTexelsThatDiffer(const std::vector<float>& a, const std::vector<float>& b) {
    long differing = 0;
    for (size_t i = 0; i < a.size(); i += 2) {
        if (a[i] == b[i] && a[i + 1] == b[i + 1]) continue;
        if (std::abs(a[i] - b[i]) > 0.01f * std::abs(b[i])) return -1;
        ++differing;
    }
    return differing;
}

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Frames of the scene with the boxes falling: the first light stands still, so
// its static objects come from the cache built once and only the boxes are
// drawn; the second follows its path and is drawn whole. Both maps, moments
// and depth, must be bit for bit what drawing the whole scene (static objects
// first) gives, also after the first light is moved and after the shader
// programs are reloaded. Against the scene list's order, where the boxes come
// before the floor, only surfaces tied in depth may resolve the other way: the
// depth is the same and a few moments differ, each within the depth's
// precision.
TEST_F(ShadowMapPassFrame, TheStaticObjectsCacheLeavesEveryMomentAndDepthAsDrawingTheWholeScene) {
    ASSERT_EQ(passes.size(), 2u);
    ShadowMapPass& still = *passes[0];
    std::vector<glm::mat4> boxesAtStart;
    for (PhysicalObject* box : world->boxes) boxesAtStart.push_back(box->modelMatrix());

    std::vector<float> firstCachedMoments;
    auto frameMatchesWholeScene = [&](int frame) {
        world->update(0.05f);
        for (ShadowMapPass* pass : passes) {
            pass->render(world->frame());
            const std::vector<float> moments = readMoments(*pass), depth = readDepth(*pass);
            const int lightIndex = pass == &still ? 0 : 1;
            drawWholeSceneInto(*world, *pass, true);
            EXPECT_TRUE(sameFloats(moments, readMoments(*pass)))
                << "moments, frame " << frame << ", light " << lightIndex;
            EXPECT_TRUE(sameFloats(depth, readDepth(*pass)))
                << "depth, frame " << frame << ", light " << lightIndex;
            drawWholeSceneInto(*world, *pass, false);
            EXPECT_TRUE(sameFloats(depth, readDepth(*pass)))
                << "list order, frame " << frame << ", light " << lightIndex;
            const long tied = tiedTexelsThatDiffer(moments, readMoments(*pass));
            EXPECT_TRUE(tied >= 0 && tied < 200) << tied << " texels, frame " << frame << ", light " << lightIndex;
            if (pass == &still && firstCachedMoments.empty() && still.staticCache()) firstCachedMoments = moments;
        }
    };

    for (int frame = 0; frame < 40; ++frame) frameMatchesWholeScene(frame);
    EXPECT_NE(still.staticCache(), nullptr);
    EXPECT_EQ(still.staticCacheBuilds(), 1) << "a light standing still builds its cache once";
    EXPECT_EQ(passes[1]->staticCacheBuilds(), 0)
        << "a light on a path draws whole, also while its path holds still";
    EXPECT_EQ(passes[1]->staticCache(), nullptr);
    size_t boxesMoved = 0;
    for (size_t i = 0; i < boxesAtStart.size(); ++i) boxesMoved += world->boxes[i]->modelMatrix() != boxesAtStart[i];
    EXPECT_EQ(boxesMoved, 2u) << "both boxes fell";
    EXPECT_FALSE(sameFloats(firstCachedMoments, readMoments(still))) << "the boxes' shadows moved in the map";

    // Moved: one frame drawn whole, then a new cache.
    still.light->setModelMatrix(glm::translate(still.light->modelMatrix(), glm::vec3(0.5f, 0.0f, 0.25f)));
    for (int frame = 40; frame < 43; ++frame) frameMatchesWholeScene(frame);
    EXPECT_EQ(still.staticCacheBuilds(), 2);

    world->shaders.reloadAllShaders();
    for (int frame = 43; frame < 45; ++frame) frameMatchesWholeScene(frame);
    EXPECT_EQ(still.staticCacheBuilds(), 3) << "a reloaded program rebuilds the cache";
}

// A still light over casters that stand still: its map already shows the frame
// and is not drawn again, until a box moves; a light on a path draws every
// frame. What the map then holds is what drawing the whole scene gives.
TEST_F(ShadowMapPassFrame, AStillLightsMapIsDrawnAgainOnlyWhenACasterMoved) {
    ASSERT_EQ(passes.size(), 2u);
    ShadowMapPass& still = *passes[0];
    ShadowMapPass& onPath = *passes[1];
    world->update(0.05f);
    for (int frame = 0; frame < 2; ++frame)  // the second frame builds the still light's cache
        for (ShadowMapPass* pass : passes) pass->render(world->frame());
    const unsigned stillVersion = still.mapVersion(), pathVersion = onPath.mapVersion();
    const std::vector<float> shown = readMoments(still);

    for (ShadowMapPass* pass : passes) pass->render(world->frame());
    EXPECT_EQ(still.mapVersion(), stillVersion) << "nothing moved: the map is left as it is";
    EXPECT_TRUE(sameFloats(readMoments(still), shown));
    EXPECT_EQ(onPath.mapVersion(), pathVersion + 1) << "a light on a path draws whole every frame";

    world->update(0.05f);  // the boxes fall
    for (ShadowMapPass* pass : passes) pass->render(world->frame());
    EXPECT_EQ(still.mapVersion(), stillVersion + 1);
    const std::vector<float> moved = readMoments(still), depth = readDepth(still);
    EXPECT_FALSE(sameFloats(moved, shown)) << "the boxes' shadows moved";
    drawWholeSceneInto(*world, still, true);
    EXPECT_TRUE(sameFloats(moved, readMoments(still)));
    EXPECT_TRUE(sameFloats(depth, readDepth(still)));

    // Drawn into by hand and forgotten: the next frame draws the map again.
    const unsigned forgotten = still.mapVersion();
    still.render(world->frame());
    EXPECT_EQ(still.mapVersion(), forgotten + 1);
    EXPECT_TRUE(sameFloats(readMoments(still), moved));
}

// The still light's map over 40 frames of falling boxes, each frame made from
// the cache by copying back only the texels the boxes could reach the frame
// before, against a pass of the same light that draws the whole scene every
// frame: bit for bit the same moments and depth.
TEST_F(ShadowMapPassFrame, CopyingBackOnlyWhereTheBoxesWereLeavesTheMapOfAWholeDraw) {
    ShadowMapPass& still = *passes[0];
    ShadowMapPass whole(still.light);
    whole.init();
    whole.useStaticCache = false;
    int framesFromCache = 0;
    for (int frame = 0; frame < 40; ++frame) {
        world->update(0.05f);
        const unsigned before = still.mapVersion();
        still.render(world->frame());
        whole.render(world->frame());
        framesFromCache += still.staticCache() != nullptr && still.mapVersion() == before + 1;
        ASSERT_TRUE(sameFloats(readMoments(still), readMoments(whole))) << "moments, frame " << frame;
        ASSERT_TRUE(sameFloats(readDepth(still), readDepth(whole))) << "depth, frame " << frame;
    }
    EXPECT_GT(framesFromCache, 30) << "the boxes moved in most frames, drawn over the cache";
}

TEST_F(ShadowMapPassTest, TheCopiedBackRegionCoversTheProjectionOfEachObjectsBoundsOrTheWholeMap) {
    // A light at the origin looking down -z with a 90 degree cone onto a 100 x 100 map.
    const glm::mat4 viewProjection = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    // Corners (-1, 0, 0) to (1, 0, 0): a bounding sphere of radius 1 about the origin.
    Mesh sphereMesh(GL_TRIANGLES), unboundedMesh(GL_TRIANGLES);
    auto* vertices = new MeshVertex[3];
    const float xs[3] = {-1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) vertices[i].position = glm::vec4(xs[i], 0.0f, 0.0f, 1.0f);
    sphereMesh.loadFromTriangles(vertices, 3, new unsigned[3]{0, 1, 2}, 1);
    ASSERT_TRUE(sphereMesh.hasBoundingSphere());
    ASSERT_EQ(sphereMesh.boundingSphereRadius(), 1.0f);
    using Entry = StaticShadowCache::Entry;
    using Region = StaticShadowCache::Region;
    const glm::mat4 ahead = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -10.0f));
    struct Case {
        const char* name;
        Entry object;
        Region expected;
    };
    const std::vector<Case> cases = {
        // Corners at depth 9 project to +-1/9 of the half width: texels 44.4 to 55.6, widened.
        {"a unit sphere 10 ahead", {nullptr, &sphereMesh, ahead}, Region{43, 43, 57, 57}},
        {"scaled twice", {nullptr, &sphereMesh, glm::scale(ahead, glm::vec3(2.0f))}, Region{36, 36, 64, 64}},
        {"partly beside the cone", {nullptr, &sphereMesh, glm::translate(ahead, glm::vec3(9.0f, 0.0f, 0.0f))},
         Region{85, 43, 100, 57}},
        {"beside the cone", {nullptr, &sphereMesh, glm::translate(ahead, glm::vec3(40.0f, 0.0f, 0.0f))}, Region{}},
        {"reaching behind the light",
         {nullptr, &sphereMesh, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -0.5f))},
         Region{0, 0, 100, 100}},
        {"without bounds", {nullptr, &unboundedMesh, ahead}, Region{0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        const Region r = StaticShadowCache::regionReachedBy(c.object, viewProjection, 100, 100);
        EXPECT_TRUE(r == c.expected) << c.name << ": " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
    }
}
