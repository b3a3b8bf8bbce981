// Shadow-map passes: their moment and depth textures, and what a frame of the
// demo scene leaves in them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/Framebuffer.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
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
