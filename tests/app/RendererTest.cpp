/*
 * Drives the application's renderer with a real window and GL context, and checks its size,
 * passes, triangle counter, vertical sync switch and screenshots. Before each test the fixture
 * initialises the renderer, turns the main pass off and inserts a pass that paints four coloured
 * quarters into the output framebuffer. Rendering then yields a picture known in advance, which
 * the tests read back from the window or from a saved JPEG. Init has to come first, because the GL
 * calls need its context and the pattern pass keeps the output framebuffer's pointer.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/RenderPass.h"
#include "support/TempWorkDir.h"

namespace {

// One scissored clear: a rectangle in pixels from GL's bottom-left origin, and colour channels
// from 0 to 1.
struct Quadrant {
    int x, y, w, h;
    float r, g, b;
};

// A pass that paints a fixed, asymmetric pattern into the output framebuffer,
// standing in for the main pass, which needs a whole scene.
class PatternPass : public RenderPass {
public:
    explicit PatternPass(Framebuffer* output) : output(output) {}
    void init() override { ++initCalls; }
    void screenResize(int width, int height) override {
        lastWidth = width;
        lastHeight = height;
        output->resize(width, height);
    }
    void internalRender(const FrameContext&) override {
        ++renderCalls;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output->framebufferId);
        // glClear respects the scissor box, so four clears paint four rectangles without a shader
        // or geometry. At 1280 by 768 each is 640 by 384.
        glEnable(GL_SCISSOR_TEST);
        int halfW = output->width / 2, halfH = output->height / 2;
        // Bottom-left red, bottom-right green, top-left blue, top-right white.
        for (Quadrant q :
             {Quadrant{0, 0, halfW, halfH, 1, 0, 0}, Quadrant{halfW, 0, halfW, halfH, 0, 1, 0},
              Quadrant{0, halfH, halfW, halfH, 0, 0, 1}, Quadrant{halfW, halfH, halfW, halfH, 1, 1, 1}}) {
            glScissor(q.x, q.y, q.w, q.h);
            glClearColor(q.r, q.g, q.b, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The scissor test is context state and also clips blits: left on, it would confine later
        // drawing to the top-right quarter.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        Framebuffer::unbindFromDrawing();
    }
    Framebuffer* output;
    int initCalls = 0, renderCalls = 0, lastWidth = 0, lastHeight = 0;
};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = Application::instance()->renderer();
        renderer->init(nullptr, nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests use the window
        // and passes unchecked.
        ASSERT_NE(renderer->window, nullptr);
        ASSERT_NE(renderer->mainPass, nullptr);
        renderer->mainPass->enabled = false;
        pass = new PatternPass(renderer->outputFramebuffer);
        renderer->passes.insert(pass);
        renderer->debugDrawPass = pass;
    }
    // Reads one RGB pixel of the window. Software GLX cannot read the front
    // buffer back, but its swap copies the back buffer out and keeps it.
    std::vector<unsigned char> windowPixel(int x, int y) {
        std::vector<unsigned char> rgb(3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK_LEFT);
        // Rows are packed without padding, so the pixel's three bytes match the vector's size.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    Renderer* renderer = nullptr;
    PatternPass* pass = nullptr;
};

}  // namespace

TEST_F(RendererTest, InitMakesWindowSizedOutputFramebufferAndCoreContext) {
    EXPECT_EQ(renderer->width, 1280);
    EXPECT_EQ(renderer->height, 768);
    GLint major = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(major, 4);
    // The profile query returns a bit mask, so the core bit is tested by itself.
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
}

TEST_F(RendererTest, ResizeReachesPassesAndTheNextBlitCopiesExactlyTheNewSize) {
    // One scene is drawn at full size first, so a blit that kept the old extent would show after
    // the shrink.
    renderer->resize(1280, 768);
    renderer->renderScene(nullptr);
    renderer->resize(640, 384);
    EXPECT_EQ(pass->lastWidth, 640);
    EXPECT_EQ(pass->lastHeight, 384);
    EXPECT_EQ(renderer->outputFramebuffer->width, 640);

    // Clear the window's back buffer to grey so pixels outside the blit stay grey.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    renderer->renderScene(nullptr);

    // The copy covers columns 0 to 639 and rows 0 to 383, so this is its top-right pixel, in the
    // white quarter.
    EXPECT_EQ(windowPixel(639, 383), (std::vector<unsigned char>{255, 255, 255}));  // last copied pixel
    // Column 640 is the first one right of the copy, and row 384 below is the first one above it.
    // Grey 0.5 is 127.5 in bytes, hence the tolerance.
    std::vector<unsigned char> outside = windowPixel(640, 100);
    EXPECT_NEAR(outside[0], 128, 2);
    EXPECT_NEAR(windowPixel(100, 384)[1], 128, 2);
}

TEST_F(RendererTest, RenderSceneRunsEnabledPassesAndResetsTheTriangleCounter) {
    renderer->resize(1280, 768);
    renderer->addTrianglesToDrawnCounter(5);
    renderer->addTrianglesToDrawnCounter(7);
    EXPECT_EQ(renderer->trianglesDrawn(), 12u);
    renderer->renderScene(nullptr);
    // The fixture also set this pass as debugDrawPass, yet it runs just once per scene.
    EXPECT_EQ(pass->renderCalls, 1);
    EXPECT_EQ(renderer->trianglesDrawn(), 0u);
    pass->enabled = false;
    renderer->renderScene(nullptr);
    EXPECT_EQ(pass->renderCalls, 1);
}

TEST_F(RendererTest, VSyncSwitchPostsOnThenOff) {
    testing::internal::CaptureStdout();
    renderer->switchUsingVSync(nullptr);
    renderer->switchUsingVSync(nullptr);
    // The exact text needs vertical sync to be off at the start; the second switch turns it off
    // again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Switched VSync on.\nSwitched VSync off.\n");
    EXPECT_FALSE(renderer->vSync);
}

TEST_F(RendererTest, ScreenshotHasTheWindowSizeAndOrientation) {
    TempWorkDir workDir;
    renderer->resize(1280, 768);
    renderer->renderScene(nullptr);
    renderer->writeFrontBufferToFile("shot");

    FIBITMAP* image = FreeImage_Load(FIF_JPEG, "shot.jpg");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(image), 1280u);
    EXPECT_EQ(FreeImage_GetHeight(image), 768u);
    struct Corner {
        unsigned x, y;
        int r, g, b;
    };
    // FreeImage's row 0 is the bottom row, as in GL.
    for (Corner c : {Corner{10, 10, 255, 0, 0}, Corner{1270, 10, 0, 255, 0}, Corner{10, 758, 0, 0, 255},
                     Corner{1270, 758, 255, 255, 255}}) {
        RGBQUAD colour{};
        ASSERT_TRUE(FreeImage_GetPixelColor(image, c.x, c.y, &colour));
        EXPECT_NEAR(colour.rgbRed, c.r, 8) << c.x << "," << c.y;
        EXPECT_NEAR(colour.rgbGreen, c.g, 8) << c.x << "," << c.y;
        EXPECT_NEAR(colour.rgbBlue, c.b, 8) << c.x << "," << c.y;
    }
    FreeImage_Unload(image);
}
