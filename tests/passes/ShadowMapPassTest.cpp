// Shadow-map passes: their moment and depth textures, and what a frame of the
// demo scene leaves in them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/Mesh.h"
#include "assets/TriangleClusters.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/GlContext.h"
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

TEST(ShadowMapPassFrame, EachLightsMapHoldsTheMomentsOfTheNearestSurface) {
    TempWorkDir workDir;
    std::filesystem::copy_file(std::string(PYRELLE_DATA_DIR) + "/default-poses/light0PoseFile.tmp",
                               "light0PoseFile.tmp");
    Application::instance()->init();
    Renderer* renderer = Application::instance()->renderer();
    ASSERT_EQ(renderer->shadowMapPasses.size(), 2u);
    for (ShadowMapPass* pass : renderer->shadowMapPasses) {
        const GLuint name = pass->depthBuffer()->textureId;
        pass->render();
        pass->render();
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
        EXPECT_GT(covered, moments.size() / 2 / 2) << "the lights look into the closed hall";
    }
}

// The pass's program lets meshes skip their triangle clusters outside the
// light's clip volume. Drawn again by the same program without that leave,
// every moment and depth of both lights' maps must be bit for bit the same.
TEST(ShadowMapPassFrame, SkippingClustersOutsideTheLightsViewChangesNoMoment) {
    TempWorkDir workDir;
    std::filesystem::copy_file(std::string(PYRELLE_DATA_DIR) + "/default-poses/light0PoseFile.tmp",
                               "light0PoseFile.tmp");
    Application* application = Application::instance();
    application->init();
    Shader wholeMeshes("ShadowMap", true);
    ShaderManager::applyCatalogueBits(ShaderManager::ShaderName::ShadowMap, &wholeMeshes);
    wholeMeshes.setCapabilities(0);
    wholeMeshes.assemble();

    for (ShadowMapPass* pass : application->renderer()->shadowMapPasses) {
        Camera* camera = pass->light->camera;
        size_t visibleTriangles = 0;
        std::vector<ElementRange> ranges;
        for (Object* object : application->objectManager()->geometryObjects) {
            const TriangleClusters& all = object->mesh()->triangleClusters();
            all.visibleRanges(camera->viewProjectionMatrix() * object->modelMatrix(), &ranges);
            for (const ElementRange& range : ranges) visibleTriangles += size_t(range.count);
        }
        pass->render();
        const std::vector<float> skipping = readMoments(*pass);

        pass->framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
        pass->framebuffer->bindForDrawing(nullptr, nullptr);
        application->shaderManager()->activateShader(&wholeMeshes);
        wholeMeshes.setCamera(camera);
        application->objectManager()->drawGeometryObjects(camera);
        const std::vector<float> whole = readMoments(*pass);
        application->shaderManager()->activateShader(ShaderManager::ShaderName::ShadowMap);

        EXPECT_EQ(std::memcmp(skipping.data(), whole.data(), whole.size() * sizeof(float)), 0);
        size_t triangles = 0;
        for (Object* object : application->objectManager()->geometryObjects)
            triangles += size_t(object->mesh()->numElements());
        EXPECT_LT(visibleTriangles, triangles) << "the light's view leaves some clusters out";
    }
}
