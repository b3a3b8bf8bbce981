// The post-processing pass in a real GL context: the sun's occlusion query, the
// lens flare, the half-size bloom and the glare, each shown on images written
// straight into the output framebuffer. The tests build a small scene and the
// passes themselves, without starting the program; those about the pass in
// the frame run it after a main pass of their own.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/Framebuffer.h"
#include "gl/FramebufferTexture.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "passes/PostProcessPass.h"
#include "scene/Camera.h"
#include "scene/LensFlare.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/FramebufferPixels.h"
#include "support/GlContext.h"
#include "support/PassScene.h"
#include "support/TempWorkDir.h"

namespace {

using Image = std::vector<unsigned char>;  // RGBA, bottom row first

// A point over the floor from which the sun shows above the floor's far edge.
const glm::vec3 viewPoint(-6.0f, 1.8f, 6.5f);

// The test's scene and a post-processing pass over its output framebuffer, as
// the renderer sets it up; no program started.
class PostProcessPassTest : public PassSceneTest {
protected:
    void SetUp() override {
        PassSceneTest::SetUp();
        owned = std::make_unique<PostProcessPass>(world->output);
        pass = owned.get();
        pass->init();
        pass->screenResize(PassScene::width, PassScene::height);
        pass->applicationInitFinished(world->frame());
        camera = &world->camera;
        sun = world->scene->sun();
        output = world->output;
    }
    void TearDown() override {
        owned.reset();
        PassSceneTest::TearDown();
    }
    // The context of the next frame, seen through `camera`.
    FrameContext frame() { return world->frame(); }
    // A window resize, as the renderer hands it on.
    void resize(int width, int height) {
        camera->setViewport(width, height);
        output->resize(width, height);
        pass->screenResize(width, height);
    }

    void aimCamera(const glm::vec3& eye, const glm::vec3& target) {
        camera->setModelMatrix(glm::inverse(glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f))));
    }
    // Turns the camera from the sun by `degrees` about the vertical axis.
    void aimBesideTheSun(float degrees) {
        const glm::vec3 toSun = sun->position() - viewPoint;
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
        aimCamera(viewPoint, viewPoint + glm::vec3(turn * glm::vec4(toSun, 0.0f)));
    }
    glm::vec2 sunOnScreen() const {
        const glm::vec4 clip = camera->viewProjectionMatrix() * glm::vec4(sun->position(), 1.0f);
        return (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(output->width, output->height);
    }
    // The sun's sphere is scaled about its centre.
    void setSunRadius(float radius) {
        const glm::vec3 centre = sun->position();
        sun->setModelMatrix(glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(radius)));
    }

    // Colour and depth of the whole output framebuffer, as an earlier pass leaves it.
    void fillOutput(const Image& rgba, float depth) {
        writeColour(rgba);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output->framebufferId);
        glClearBufferfv(GL_DEPTH, 0, &depth);
    }
    void writeColour(const Image& rgba) {
        glBindTexture(GL_TEXTURE_2D, output->colorTexture0->textureId);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, output->width, output->height, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void fillOutput(unsigned char grey, float depth) {
        Image rgba(pixelCount() * 4, grey);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        fillOutput(rgba, depth);
    }
    // Depth 0 (the nearest possible wall) over the pixel columns left of x.
    void wallLeftOf(int x) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output->framebufferId);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, x, output->height);
        const float nearest = 0.0f;
        glClearBufferfv(GL_DEPTH, 0, &nearest);
        glDisable(GL_SCISSOR_TEST);
    }
    Image readOutput() { return readColourBytes(output); }
    size_t pixelCount() const { return size_t(output->width) * size_t(output->height); }
    unsigned char red(const Image& rgba, int x, int y) const {
        return rgba[(size_t(y) * size_t(output->width) + size_t(x)) * 4];
    }
    static double brightness(const Image& rgba) {
        double sum = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        return sum;
    }

    std::unique_ptr<PostProcessPass> owned;
    PostProcessPass* pass = nullptr;
    Camera* camera = nullptr;
    Object* sun = nullptr;
    Framebuffer* output = nullptr;
};

// The same, with the passes before it as in the renderer's frame: a shadow-map
// pass per light and the main pass, which shades the output framebuffer with
// the lights and leaves its G-buffer bound for drawing. No hierarchy: the
// frame has no indirect light, which nothing here looks at.
class PostProcessPassAfterTheMainPass : public PostProcessPassTest {
protected:
    void SetUp() override {
        PostProcessPassTest::SetUp();
        for (Light* light : world->scene->lights) {
            shadowPasses.push_back(std::make_unique<ShadowMapPass>(light));
            shadowPasses.back()->init();
            shadowPassList.push_back(shadowPasses.back().get());
        }
        mainPass = std::make_unique<MainRenderPass>(world->output, &shadowPassList, nullptr, nullptr);
        mainPass->init();
        mainPass->screenResize(PassScene::width, PassScene::height);
        mainPass->applicationInitFinished(world->frame());
    }
    void TearDown() override {
        mainPass.reset();
        shadowPasses.clear();
        PostProcessPassTest::TearDown();
    }
    // The shaded image of the frame, as the post-processing pass finds it.
    void shadeFrame() {
        for (ShadowMapPass* shadowPass : shadowPassList) shadowPass->render(frame());
        mainPass->render(frame());
    }
    std::vector<std::unique_ptr<ShadowMapPass>> shadowPasses;
    std::vector<ShadowMapPass*> shadowPassList;  // as the renderer hands them to the main pass
    std::unique_ptr<MainRenderPass> mainPass;
};

}  // namespace

// ---- Set-up and sizes -----------------------------------------------------------

// The renderer, without the program around it, given the test's scene at the
// end of its start-up: the pass as the renderer makes it.
TEST(PostProcessPassOfTheRenderer, TheRendererMakesItOverItsOutputFramebufferAndHandsItTheSun) {
    TempWorkDir workDir;
    Renderer* renderer = Application::instance()->renderer();
    renderer->init(nullptr, nullptr, nullptr);
    PassScene world;  // in the context of the renderer's window, current since its init
    renderer->applicationInitFinished(world.scene);
    auto* pass = dynamic_cast<PostProcessPass*>(renderer->postProcessPass);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(renderer->passes.count(renderer->postProcessPass), 1u);
    EXPECT_TRUE(pass->enabled);
    EXPECT_EQ(pass->outputFramebuffer, renderer->outputFramebuffer);
    ASSERT_NE(pass->lensFlare, nullptr);
    EXPECT_EQ(pass->lensFlare->getSun(), world.scene->sun());
}

TEST_F(PostProcessPassTest, ItHasTheSunAndFramebuffersOfItsOwn) {
    ASSERT_NE(pass->lensFlare, nullptr);
    EXPECT_EQ(pass->lensFlare->getSun(), sun);
    EXPECT_EQ(pass->lensFlare->getColor(), glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
    EXPECT_EQ(pass->outputFramebuffer, output);

    struct Copy {
        Framebuffer* framebuffer;
        FramebufferTexture* colour;
        GLenum target;
    } copies[] = {
        {pass->fullFramebuffer, pass->fullTexture, GL_TEXTURE_RECTANGLE},
        {pass->halfRectFramebuffer, pass->halfRectTexture, GL_TEXTURE_RECTANGLE},
        {pass->half2DFramebuffer, pass->half2DTexture, GL_TEXTURE_2D},
    };
    for (const Copy& c : copies) {
        ASSERT_NE(c.framebuffer, nullptr);
        EXPECT_EQ(c.framebuffer->colorTexture0, c.colour);
        EXPECT_EQ(c.colour->target, c.target);
        EXPECT_EQ(c.colour->format, FramebufferTexture::RGBA8);
        ASSERT_NE(c.framebuffer->depthTexture, nullptr);
        EXPECT_NE(c.framebuffer->depthTexture, output->depthTexture) << "each copy has a depth texture of its own";
        EXPECT_EQ(c.framebuffer->depthTexture->parents.front(), c.framebuffer);
    }
}

TEST_F(PostProcessPassTest, HalfSizesTruncateAndTheBloomEndsAtTheWindowsViewport) {
    struct Case {
        int width, height, halfWidth, halfHeight;
    } cases[] = {
        {1280, 768, 640, 384},
        {1281, 769, 640, 384},
        {801, 601, 400, 300},
        {1, 1, 1, 1},  // a window one pixel high still has a half image to draw into
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        resize(c.width, c.height);
        EXPECT_EQ(pass->fullFramebuffer->width, c.width);
        EXPECT_EQ(pass->fullFramebuffer->height, c.height);
        EXPECT_EQ(pass->fullTexture->width, c.width);
        for (Framebuffer* half : {pass->halfRectFramebuffer, pass->half2DFramebuffer}) {
            EXPECT_EQ(half->width, c.halfWidth);
            EXPECT_EQ(half->height, c.halfHeight);
            EXPECT_EQ(half->colorTexture0->width, c.halfWidth);
            EXPECT_EQ(half->colorTexture0->height, c.halfHeight);
            glBindFramebuffer(GL_FRAMEBUFFER, half->framebufferId);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        pass->drawBloom(frame());
        EXPECT_EQ(camera->viewPort(), glm::ivec2(c.width, c.height));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- The sun's visibility ----------------------------------------------------------

TEST_F(PostProcessPassTest, AHiddenSunGivesBloomOnlyAndZeroForBothFloats) {
    struct Case {
        const char* what;
        float turnDegrees;  // from the sun
        float depth;        // of the whole image
    } cases[] = {
        {"behind a wall", 0.0f, 0.0f},
        {"outside the view", 180.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A frame with the sun in full view first, so the floats have something to lose.
        aimBesideTheSun(10.0f);
        fillOutput(128, 1.0f);
        pass->render(frame());
        ASSERT_GT(pass->sunSamplesPassed, 0);
        ASSERT_GT(pass->sunVisibility, 0.0f);
        ASSERT_GT(pass->glareStrength, 0.0f);
        ASSERT_GT(brightness(readOutput()), 128.0 * 3 * double(pixelCount()) + 1000.0) << "flare and glare show";

        aimBesideTheSun(c.turnDegrees);
        fillOutput(128, c.depth);
        pass->render(frame());
        EXPECT_EQ(pass->sunSamplesPassed, 0);
        EXPECT_EQ(pass->sunVisibility, 0.0f);
        EXPECT_EQ(pass->glareStrength, 0.0f);
        // Grey is below the bloom's threshold: with neither flare nor glare the image stays as it was.
        const Image image = readOutput();
        size_t changed = 0;
        for (size_t i = 0; i < image.size(); i += 4) changed += std::abs(int(image[i]) - 128) > 1;
        EXPECT_EQ(changed, 0u);
    }
}

TEST_F(PostProcessPassTest, HalfTheSunsSamplesHalveItsVisibilityAndTheFlaresAlpha) {
    // Beside the sun, so the sprites spread along the flare line instead of piling up.
    aimBesideTheSun(12.0f);
    fillOutput(0, 1.0f);
    output->bindForDrawing(nullptr, nullptr);
    ASSERT_TRUE(pass->doSunVisibilityTestAndCalculations(frame()));
    const GLint defaultSamples = pass->sunSamplesPassed;
    EXPECT_EQ(pass->sunVisibility, std::min(float(defaultSamples) / 6200.0f, 1.0f));

    // Sized so that the whole sun gives about 6200 samples, whatever the pixel size.
    setSunRadius(40.0f * std::sqrt(6200.0f / float(defaultSamples)));
    output->bindForDrawing(nullptr, nullptr);
    ASSERT_TRUE(pass->doSunVisibilityTestAndCalculations(frame()));
    const GLint wholeSamples = pass->sunSamplesPassed;
    EXPECT_NEAR(wholeSamples, 6200, 6200 * 0.05);
    const float wholeVisibility = pass->sunVisibility;
    EXPECT_EQ(wholeVisibility, std::min(float(wholeSamples) / 6200.0f, 1.0f));
    output->bindForDrawing(nullptr, nullptr);
    pass->drawLensflare(frame());
    const double wholeFlare = brightness(readOutput());

    // A wall over the left half of the sun's disc.
    fillOutput(0, 1.0f);
    wallLeftOf(int(std::lround(sunOnScreen().x)));
    output->bindForDrawing(nullptr, nullptr);
    ASSERT_TRUE(pass->doSunVisibilityTestAndCalculations(frame()));
    const GLint halfSamples = pass->sunSamplesPassed;
    EXPECT_NEAR(halfSamples, wholeSamples / 2, wholeSamples * 0.03);
    EXPECT_EQ(pass->sunVisibility, float(halfSamples) / 6200.0f);
    EXPECT_NEAR(pass->sunVisibility, 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(pass->glareStrength, pass->lensFlare->glareFactor() * pass->sunVisibility);
    EXPECT_GT(pass->glareStrength, 0.0f);

    // The flare program is handed the flare's colour with its alpha scaled by the visibility ...
    fillOutput(0, 1.0f);
    output->bindForDrawing(nullptr, nullptr);
    pass->drawLensflare(frame());
    Shader* flareShader = frame().shaders->activeShader();
    GLfloat colour[4] = {};
    glGetUniformfv(flareShader->id(), glGetUniformLocation(flareShader->id(), "flareColor"), colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.5f * pass->sunVisibility);
    // ... and the sprites it adds are dimmed by the same share.
    const double halfFlare = brightness(readOutput());
    ASSERT_GT(wholeFlare, 10000.0);
    EXPECT_NEAR(halfFlare / wholeFlare, pass->sunVisibility / wholeVisibility, 0.03);
    setSunRadius(40.0f);
}

// ---- Bloom and glare ---------------------------------------------------------------

TEST_F(PostProcessPassTest, BloomSpreadsABrightPixelIntoASoftHaloAndNothingElse) {
    // A 2 x 2 block: one pixel of the half-size image, whichever of the four the
    // nearest-sampled halving keeps.
    const int x0 = 640, y0 = 384;
    Image rgba(pixelCount() * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    for (int y = y0; y <= y0 + 1; ++y)
        for (int x = x0; x <= x0 + 1; ++x) {
            const size_t i = (size_t(y) * size_t(output->width) + size_t(x)) * 4;
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
        }
    fillOutput(rgba, 1.0f);
    pass->drawBloom(frame());
    const Image image = readOutput();

    EXPECT_EQ(red(image, x0, y0), 255);
    // The halo falls off with the distance from the block, alike in all four directions.
    unsigned previous = 255;
    for (int d : {2, 4, 6}) {
        SCOPED_TRACE("distance " + std::to_string(d));
        const unsigned right = red(image, x0 + 1 + d, y0), left = red(image, x0 - d, y0);
        const unsigned up = red(image, x0, y0 + 1 + d), down = red(image, x0, y0 - d);
        EXPECT_GT(right, 0u);
        EXPECT_LE(right, previous);
        EXPECT_NEAR(left, right, 1);
        EXPECT_NEAR(up, right, 1);
        EXPECT_NEAR(down, right, 1);
        previous = right;
    }
    EXPECT_GT(red(image, x0 + 3, y0), red(image, x0 + 9, y0)) << "soft: it fades over several pixels";
    // Far from the block nothing changes.
    size_t litFarAway = 0;
    for (int y = 0; y < output->height; ++y)
        for (int x = 0; x < output->width; ++x)
            if (std::abs(x - x0) > 24 || std::abs(y - y0) > 24) litFarAway += red(image, x, y) != 0;
    EXPECT_EQ(litFarAway, 0u);
}

TEST_F(PostProcessPassTest, BloomAddsNothingWhereNothingIsBright) {
    const unsigned char greys[] = {0, 64, 128, 160};
    for (unsigned char grey : greys) {
        SCOPED_TRACE(int(grey));
        fillOutput(grey, 1.0f);
        pass->drawBloom(frame());
        const Image image = readOutput();
        size_t off = 0;
        for (size_t i = 0; i < image.size(); i += 4)
            for (int channel = 0; channel < 3; ++channel) off += std::abs(int(image[i + channel]) - int(grey)) > 1;
        EXPECT_EQ(off, 0u);
    }
}

TEST_F(PostProcessPassTest, GlareBrightensTheImageMoreTheStrongerItIs) {
    // A ramp from black to white across the image.
    Image ramp(pixelCount() * 4);
    for (int py = 0; py < output->height; ++py)
        for (int px = 0; px < output->width; ++px) {
            const size_t i = (size_t(py) * size_t(output->width) + size_t(px)) * 4;
            ramp[i] = ramp[i + 1] = ramp[i + 2] = (unsigned char)(px * 255 / (output->width - 1));
            ramp[i + 3] = 255;
        }
    const float strengths[] = {0.0f, 0.1f, 0.4f, 0.7f, 1.0f};
    Image previous;
    for (float strength : strengths) {
        SCOPED_TRACE(strength);
        fillOutput(ramp, 1.0f);
        pass->glareStrength = strength;
        pass->drawGlare(frame());
        const Image image = readOutput();
        if (strength == 0.0f) {
            EXPECT_LE(std::abs(brightness(image) - brightness(ramp)), 3.0 * double(pixelCount()) * 0.01)
                << "no glare leaves the image as it was";
        } else {
            size_t darker = 0;
            for (size_t i = 0; i < image.size(); i += 4) darker += image[i] < previous[i];
            EXPECT_EQ(darker, 0u) << "no pixel gets darker as the glare grows";
            EXPECT_GT(brightness(image), brightness(previous) + double(pixelCount()));
        }
        // The ramp's order survives: the glare veils the image, it does not flatten it.
        EXPECT_LT(red(image, 10, 10), red(image, output->width - 300, 10));
        previous = image;
    }
}

// ---- The same image as the general program's step by step path ---------------------

namespace {

// The pass as the general bloom program draws it, one mode after the other:
// a half-size copy, the two blur steps with the first step's result copied
// back, the composite, then the glare over a second full-size copy. The fast
// steps of the pass must give the bytes this path gives.
void drawStepByStep(const FrameContext& frame, PostProcessPass* pass, bool withGlare) {
    Camera* camera = frame.camera;
    auto drawQuad = [&] { frame.scene->drawScreenQuad(frame); };
    pass->outputFramebuffer->copyTo(pass->fullFramebuffer, Framebuffer::Color0Bit);
    pass->fullFramebuffer->copyTo(pass->halfRectFramebuffer, Framebuffer::Color0Bit);
    Shader* shader = frame.shaders->activateShader(ShaderManager::ShaderName::PostProcessBloom);
    shader->setColorMapRectSampler(int(pass->halfRectTexture->textureId));
    shader->setMode(3);
    pass->half2DFramebuffer->bindForDrawing(camera, shader);
    drawQuad();
    pass->half2DFramebuffer->copyTo(pass->halfRectFramebuffer, Framebuffer::Color0Bit);
    pass->half2DFramebuffer->bindForDrawing(nullptr, nullptr);
    Framebuffer::unbindFromReading();
    shader->setMode(4);
    drawQuad();
    pass->outputFramebuffer->bindForDrawing(camera, shader);
    shader->setMode(2);
    shader->setColorMapSampler(int(pass->half2DTexture->textureId));
    shader->setColorMapRectSampler(int(pass->fullTexture->textureId));
    drawQuad();
    if (!withGlare) return;
    pass->outputFramebuffer->copyTo(pass->fullFramebuffer, Framebuffer::Color0Bit);
    pass->outputFramebuffer->bindForDrawing(camera, shader);
    shader->setMode(1);
    shader->setTime(PostProcessPass::glareFeed * pass->glareStrength);
    shader->setColorMapRectSampler(int(pass->fullTexture->textureId));
    drawQuad();
}

// Colour bytes of `a` and `b` that differ, and the largest difference.
struct Difference {
    size_t count = 0;
    int largest = 0;
};
Difference compare(const Image& a, const Image& b) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3) continue;
        const int off = std::abs(int(a[i]) - int(b[i]));
        d.largest = std::max(d.largest, off);
        d.count += off > 0;
    }
    return d;
}

// Bright discs on dark and mid-grey noise, with edges, so that every blur tap,
// the threshold and the clamping at the image's border all matter.
Image testPattern(int width, int height) {
    Image rgba(size_t(width) * size_t(height) * 4);
    unsigned state = 12345u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                int value = int(state >> 26);  // 0..63: dark noise
                const int cx = (x / 97) * 97 + 48, cy = (y / 61) * 61 + 30;
                const int r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (r2 < 400 + 100 * c) value = 150 + int((state >> 24) % 106);        // a bright disc
                if (x < 3 || y < 2 || x >= width - 3 || y >= height - 2) value = 255;  // a lit border
                rgba[i + size_t(c)] = (unsigned char)value;
            }
            rgba[i + 3] = 255;
        }
    return rgba;
}

}  // namespace

TEST_F(PostProcessPassTest, TheFastStepsGiveTheBytesOfTheStepByStepPath) {
    // Window sizes: even, odd (the halving's pixels are not every second one) and small.
    struct Case {
        int width, height;
    } cases[] = {{1280, 768}, {1281, 769}, {801, 601}, {37, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        resize(c.width, c.height);
        const Image pattern = testPattern(c.width, c.height);
        fillOutput(pattern, 1.0f);
        drawStepByStep(frame(), pass, false);
        const Image expected = readOutput();
        ASSERT_GT(compare(expected, pattern).count, 0u) << "the bloom changes the pattern";
        fillOutput(pattern, 1.0f);
        pass->drawBloom(frame());
        const Difference d = compare(readOutput(), expected);
        EXPECT_EQ(d.count, 0u) << "largest difference " << d.largest;
    }
    resize(1280, 768);
}

TEST_F(PostProcessPassAfterTheMainPass, TheWholePassGivesTheBytesOfTheStepByStepPathWithTheSunInAndOutOfView) {
    // The glare applied inside the composite rounds the composite to 8 bits first,
    // as the target did before a second draw read it back: the bytes are equal.
    struct Case {
        const char* what;
        bool shaded;        // a frame of the scene shaded by the main pass; else the pattern
        float turnDegrees;  // from the sun
        bool sunShows;
    } cases[] = {
        {"pattern, sun in view", false, 12.0f, true},
        {"pattern, sun out of view", false, 180.0f, false},
        {"shaded frame towards the sun", true, 12.0f, true},
        {"shaded frame away from the sun", true, 180.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aimBesideTheSun(c.turnDegrees);
        if (c.shaded)
            shadeFrame();
        else
            fillOutput(testPattern(output->width, output->height), 1.0f);
        const Image input = readOutput();

        // The old order: query, flare, bloom, then glare over a second copy.
        output->bindForDrawing(nullptr, nullptr);
        const bool sunVisible = pass->doSunVisibilityTestAndCalculations(frame());
        if (sunVisible) {
            output->bindForDrawing(nullptr, nullptr);
            pass->drawLensflare(frame());
        }
        drawStepByStep(frame(), pass, sunVisible);
        const Image expected = readOutput();

        writeColour(input);
        pass->render(frame());
        EXPECT_EQ(pass->sunVisibility > 0.0f, sunVisible);
        EXPECT_EQ(sunVisible, c.sunShows);
        const Difference d = compare(readOutput(), expected);
        EXPECT_EQ(d.count, 0u) << "largest difference " << d.largest;
    }
}

// ---- In the frame --------------------------------------------------------------------

// With the particle and debug passes off, nothing binds the output framebuffer
// between the main pass and this one.
TEST_F(PostProcessPassAfterTheMainPass, TheFlareReachesTheOutputWithTheParticleAndDebugPassesOff) {
    aimBesideTheSun(12.0f);
    shadeFrame();
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    ASSERT_EQ(GLuint(drawFramebuffer), mainPass->gBuffer->framebufferId)
        << "the main pass leaves its G-buffer bound";
    const Image shaded = readOutput();

    // The same frame twice, without and with the flare's colour, each time
    // from the state the main pass leaves: its colour and depth, its G-buffer bound.
    auto postProcess = [&](float flareAlpha) {
        writeColour(shaded);
        mainPass->gBuffer->bindForDrawing(nullptr, nullptr);
        pass->lensFlare->setColor(glm::vec4(1.0f, 1.0f, 1.0f, flareAlpha));
        pass->render(frame());
        return readOutput();
    };
    const Image without = postProcess(0.0f);
    const Image with = postProcess(0.5f);
    pass->lensFlare->setColor(glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
    EXPECT_GT(pass->sunSamplesPassed, 0) << "the sun shows over the floor's edge";
    size_t flarePixels = 0;
    for (size_t i = 0; i < with.size(); i += 4)
        flarePixels += int(with[i]) + int(with[i + 1]) + int(with[i + 2]) >
                       int(without[i]) + int(without[i + 1]) + int(without[i + 2]) + 24;
    EXPECT_GT(flarePixels, 1000u);
}
