// The particle and debug-draw passes over a small scene (built by the test, no
// program started), in a real GL context: what they draw into the output
// framebuffer and what they leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/Framebuffer.h"
#include "passes/DebugDrawPass.h"
#include "passes/ParticleSystemsPass.h"
#include "physics/PhysicalObject.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "support/FramebufferPixels.h"
#include "support/GlContext.h"
#include "support/PassScene.h"
#include "support/TempWorkDir.h"

namespace {

// The scene and the two passes over its output framebuffer, as the renderer makes them.
class EffectPasses : public PassSceneTest {
protected:
    // The base class builds the scene first, because both passes are constructed over its output
    // framebuffer and the debug pass also over its physics world.
    void SetUp() override {
        PassSceneTest::SetUp();
        particles = std::make_unique<ParticleSystemsPass>(world->output);
        debugDraw = std::make_unique<DebugDrawPass>(world->output, world->physicsWorld);
        particles->init();
        debugDraw->init();
    }
    // The reverse order of SetUp: the passes go while the scene they were constructed over still
    // exists.
    void TearDown() override {
        debugDraw.reset();
        particles.reset();
        PassSceneTest::TearDown();
    }
    std::unique_ptr<ParticleSystemsPass> particles;
    std::unique_ptr<DebugDrawPass> debugDraw;
};

// Clears the output framebuffer's colour to black and its depth to `depth`.
void clearOutput(Framebuffer* output, float depth) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output->framebufferId);
    const GLfloat black[4] = {0, 0, 0, 1};
    glClearBufferfv(GL_COLOR, 0, black);
    glClearBufferfv(GL_DEPTH, 0, &depth);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Gives one float per pixel, bottom row first. Rows of 4-byte floats need no padding under GL's
// default pack alignment of 4, so the tightly sized vector fits.
std::vector<float> readDepth(Framebuffer* output) {
    std::vector<float> depth(size_t(output->width) * size_t(output->height));
    output->bindForReading();
    glReadPixels(0, 0, output->width, output->height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    Framebuffer::unbindFromReading();
    return depth;
}

// Counts pixels with a non-zero red, green or blue byte. Alpha is left out because clearOutput
// sets it to 1: (0, 0, 0, 255) is unlit, (0, 0, 1, 255) is lit.
size_t litPixels(const std::vector<unsigned char>& rgba) {
    size_t lit = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    return lit;
}

}  // namespace

// The renderer alone, without a scene: its passes as it makes them.
TEST(EffectPassesOfTheRenderer, TheRendererRunsTheParticlePassButNotTheDebugPass) {
    TempWorkDir workDir;
    Renderer* renderer = Application::instance()->renderer();
    renderer->init(nullptr, nullptr, nullptr);
    ASSERT_NE(dynamic_cast<ParticleSystemsPass*>(renderer->particlePass), nullptr);
    ASSERT_NE(dynamic_cast<DebugDrawPass*>(renderer->debugDrawPass), nullptr);
    EXPECT_TRUE(renderer->particlePass->enabled);
    EXPECT_FALSE(renderer->debugDrawPass->enabled);
    // Both passes are registered, even the disabled one: `enabled` alone tells them apart.
    EXPECT_EQ(renderer->passes.count(renderer->particlePass), 1u);
    EXPECT_EQ(renderer->passes.count(renderer->debugDrawPass), 1u);
}

TEST_F(EffectPasses, DustBlendsOverTheImageButSceneDepthHidesItAndItWritesNoDepth) {
    Framebuffer* output = world->output;

    clearOutput(output, 1.0f);
    particles->render(world->frame());
    EXPECT_GT(litPixels(readColourBytes(output)), 200u) << "dust over an empty depth buffer shows";
    // The clear value 1.0 is exact in a depth buffer, so plain equality works: one particle
    // fragment writing its depth would leave a smaller value.
    const std::vector<float> depth = readDepth(output);
    EXPECT_TRUE(std::all_of(depth.begin(), depth.end(), [](float d) { return d == 1.0f; }))
        << "particles never hide each other by depth";

    clearOutput(output, 0.0f);  // geometry nearer than any particle
    particles->render(world->frame());
    EXPECT_EQ(litPixels(readColourBytes(output)), 0u) << "dust behind the scene's geometry is hidden";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(EffectPasses, TheDebugViewOutlinesABoxInLines) {
    Framebuffer* output = world->output;
    Camera* camera = &world->camera;
    PhysicalObject* box = world->boxes[0];
    debugDraw->enabled = true;

    // Clears before each render, so the two images can differ only through the box's position; the
    // camera stays put.
    auto renderWithBoxAt = [&](glm::vec3 position) {
        box->setPosition(position);
        clearOutput(output, 1.0f);
        debugDraw->render(world->frame());
        return readColourBytes(output);
    };
    const glm::vec3 inView = camera->position() + camera->ViewDirection() * 4.0f;
    const std::vector<unsigned char> with = renderWithBoxAt(inView);
    // The baseline has the box behind the camera, so anything else the debug view draws appears in
    // both images and cancels out.
    const std::vector<unsigned char> without =
        renderWithBoxAt(camera->position() - camera->ViewDirection() * 10.0f);

    // The box's corners on the screen bound where the two images may differ.
    glm::vec2 low(1e9f), high(-1e9f);
    const glm::mat4 viewProjection = camera->viewProjectionMatrix();
    // Bits 0, 1 and 2 of `corner` pick the sign of x, y and z: corner 5 (binary 101) gives (0.5,
    // -0.5, 0.5). This takes the box to be an unrotated unit cube.
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 offset((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
                               (corner & 4) ? 0.5f : -0.5f);
        const glm::vec4 clip = viewProjection * glm::vec4(inView + offset, 1.0f);
        // Dividing by w gives -1..1, then 0..1, then pixels: 0 lands at 640 in an image 1280 wide.
        // The box must stay in front of the camera, since the division needs a positive w.
        const glm::vec2 pixel =
            (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(output->width, output->height);
        low = glm::min(low, pixel);
        high = glm::max(high, pixel);
    }
    size_t changed = 0, outside = 0;
    for (int y = 0; y < output->height; ++y)
        for (int x = 0; x < output->width; ++x) {
            // Four bytes per pixel: in an image 100 wide, pixel (3, 2) starts at (2 * 100 + 3) * 4
            // = 812. Only the three colour bytes are compared.
            const size_t i = (size_t(y) * size_t(output->width) + size_t(x)) * 4;
            if (std::equal(with.begin() + i, with.begin() + i + 3, without.begin() + i)) continue;
            ++changed;
            // Two pixels of slack, as lines cover whole pixels around the exact corner positions:
            // with low.x = 100, x = 98 still passes and x = 97 counts as outside.
            outside += x < low.x - 2 || x > high.x + 2 || y < low.y - 2 || y > high.y + 2;
        }
    // The area of the rectangle around the corners: at 200 x 200 pixels, fewer than 20000 may
    // change.
    const float boxArea = (high.x - low.x) * (high.y - low.y);
    EXPECT_GT(changed, 100u) << "the box's edges are drawn";
    EXPECT_LT(float(changed), 0.5f * boxArea) << "as lines, not as filled faces";
    EXPECT_EQ(outside, 0u) << "and nowhere but where the box is";
}
