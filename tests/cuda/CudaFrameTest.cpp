// Whole frames of the demo scene: the started program's shadow and main passes
// shade the G-buffer into the output texture. Each test starts the program in
// its own working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "cuda/Cuda.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

// The tone curve written out from its definition, in double precision.
int referenceByte(double c) {
    double e2 = 0.5 * std::pow(c, 2.2);
    double t = e2 * (1.0 + e2 / 12.25) / (1.0 + e2);
    double q = 0.7 * t + 0.2 * std::sqrt(e2);
    return int(std::min(std::max(std::pow(q, 1.0 / 2.2), 0.0), 1.0) * 255.0);
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> words;  // 4 per texel
    std::vector<uint8_t> bytes;   // 4 per pixel
};

class CudaFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        workDir.reset(new TempWorkDir());
        // The first light's pose that the run script gives the program.
        std::filesystem::copy_file(std::string(PYRELLE_DATA_DIR) + "/default-poses/light0PoseFile.tmp",
                                   "light0PoseFile.tmp");
        Application::instance()->init();
        renderer = Application::instance()->renderer();
        ASSERT_NE(renderer->mainPass, nullptr);
        cuda = renderer->mainPass->cuda;
        ASSERT_NE(cuda, nullptr);
    }

    // The shadow passes and the main pass: what the kernels produce, before any
    // later pass draws over it.
    void renderLitImage() {
        for (ShadowMapPass* pass : renderer->shadowMapPasses) pass->render();
        renderer->mainPass->render();
    }

    static Image readTexture(const FramebufferTexture* texture, bool integer) {
        Image image;
        image.width = texture->width;
        image.height = texture->height;
        glBindTexture(GL_TEXTURE_2D, texture->textureId);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const size_t texels = size_t(image.width) * size_t(image.height);
        if (integer) {
            image.words.resize(texels * 4);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, image.words.data());
        } else {
            image.bytes.resize(texels * 4);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.bytes.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return image;
    }
    Image gBuffer() const { return readTexture(renderer->mainPass->gBuffer->colorTexture0, true); }
    Image output() const { return readTexture(renderer->outputFramebuffer->colorTexture0, false); }

    static bool isSky(const Image& g, int x, int y) {
        return g.words[(size_t(y) * size_t(g.width) + size_t(x)) * 4 + 3] == kSkyMaterialIndex;
    }
    // A sky pixel whose indirect-light taps inside the half-resolution image
    // (one at least) come from sky too, so they weigh something and carry no
    // light. Next to geometry whose normals face away from the sky's every tap
    // may weigh zero, and so may a corner pixel of an odd-sized image with no
    // tap inside: such pixels are black.
    static bool isInteriorSky(const Image& g, int x, int y) {
        if (!isSky(g, x, y)) return false;
        const int hx = x / 2, hy = y / 2;
        const int taps[5][2] = {{hx, hy}, {hx + 1, hy}, {hx, hy + 1}, {hx - 1, hy}, {hx, hy - 1}};
        int inside = 0;
        for (const auto& tap : taps) {
            if (tap[0] < 0 || tap[1] < 0 || tap[0] >= g.width / 2 || tap[1] >= g.height / 2) continue;
            if (!isSky(g, 2 * tap[0], 2 * tap[1])) return false;
            ++inside;
        }
        return inside > 0;
    }

    // Checks that an interior sky pixel shows tonemap(3c) of its G-buffer
    // colour; false for any other pixel.
    static bool expectSkyPixel(const Image& g, const Image& out, int x, int y) {
        const size_t i = (size_t(y) * size_t(g.width) + size_t(x)) * 4;
        if (!isInteriorSky(g, x, y)) return false;
        for (int channel = 0; channel < 3; ++channel) {
            const double c = double((g.words[i + 2] >> (8 * channel)) & 0xFF) / 255.0;
            EXPECT_NEAR(int(out.bytes[i + size_t(channel)]), referenceByte(3.0 * c), 1)
                << "sky pixel " << x << ", " << y << ", channel " << channel;
        }
        return true;
    }

    std::unique_ptr<TempWorkDir> workDir;
    Renderer* renderer = nullptr;
    Cuda* cuda = nullptr;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(CudaFrameTest, TheDemoSceneIsShadedFromItsGBuffer) {
    testing::internal::CaptureStderr();
    renderLitImage();
    renderLitImage();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("CUDA error"), std::string::npos);

    Image g = gBuffer(), out = output();
    ASSERT_EQ(g.width, 1280);
    ASSERT_EQ(g.height, 768);
    int sky = 0, lit = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const size_t i = (size_t(y) * size_t(g.width) + size_t(x)) * 4;
            if (expectSkyPixel(g, out, x, y)) {
                ++sky;
            } else if (!isSky(g, x, y)) {
                ASSERT_LT(g.words[i + 3], kMaterialCount) << "pixel " << x << ", " << y << ": no invalid material";
                if (out.bytes[i] + out.bytes[i + 1] + out.bytes[i + 2] > 0) ++lit;
            }
            ASSERT_EQ(out.bytes[i + 3], 0) << "alpha of pixel " << x << ", " << y;
        }
    // The opening view shows a band of sky over the hall, and its floor in light.
    EXPECT_GT(sky, g.width * g.height / 20);
    EXPECT_GT(lit, g.width * g.height / 4);
    // The deferred pass samples the shadow maps normalised and filtered.
    for (const auto& reference : g_shadowMapsTexRefs) {
        EXPECT_EQ(reference.normalized, 1);
        EXPECT_EQ(reference.filterMode, cudaFilterModeLinear);
    }
}

TEST_F(CudaFrameTest, AOnePixelImageIsBlackWithoutErrors) {
    renderer->resize(1, 1);
    testing::internal::CaptureStderr();
    renderLitImage();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("CUDA error"), std::string::npos) << errors;
    Image out = output();
    ASSERT_EQ(out.bytes.size(), 4u);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST_F(CudaFrameTest, AfterAResizeEveryPixelIsShadedFromTheNewTextures) {
    const GLuint oldGeometry = renderer->mainPass->gBuffer->colorTexture0->textureId;
    renderer->resize(1281, 769);
    EXPECT_NE(renderer->mainPass->gBuffer->colorTexture0->textureId, oldGeometry);

    renderLitImage();
    // The last column and row are the 81st and 97th block of the deferred grid.
    Image g = gBuffer(), out = output();
    ASSERT_EQ(g.width, 1281);
    int skyInLastColumn = 0, skyInLastRow = 0;
    for (int y = 0; y < 769; ++y) skyInLastColumn += expectSkyPixel(g, out, 1280, y);
    for (int x = 0; x < 1281; ++x) skyInLastRow += expectSkyPixel(g, out, x, 768);
    EXPECT_GT(skyInLastColumn, 0);
    EXPECT_GT(skyInLastRow, 0);
}

TEST_F(CudaFrameTest, ALostRegistrationIsReportedAndNoKernelTouchesItsOldArray) {
    // Each registration is lost (released and its handle cleared, as a failed
    // registration leaves it); the frame must report the failures and leave the
    // matching reference unbound rather than on the freed array, and the
    // renderer recovers when it registers again.
    struct Case {
        const char* name;
        cudaGraphicsResource_t* resource;
        const unsigned char* const* binding;
    } cases[] = {
        {"result texture", &g_resultGraphicsRes, &g_resultSurfRef.base},
        {"G-buffer", &g_geometry0GraphicsRes, &g_geometry0SurfRef.base},
        {"first shadow map", &g_shadowMapReses[0], &g_shadowMapsTexRefs[0].bound.base},
    };
    renderLitImage();  // builds the shader programs, which may leave notes of their own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cudaGraphicsUnregisterResource(*c.resource), cudaSuccess);
        *c.resource = nullptr;
        testing::internal::CaptureStderr();
        renderLitImage();
        const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("CUDA error: ", 0), 0u) << line;
        EXPECT_EQ(*c.binding, nullptr);

        // Registering again (the missing handle is reported once more) ends the errors.
        renderer->resize(1280, 768);
        cuda->updateShadowMaps(&renderer->shadowMapPasses);
        testing::internal::CaptureStderr();
        renderLitImage();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        Image g = gBuffer(), out = output();
        int sky = 0;
        for (int x = 0; x < 1280; ++x) sky += expectSkyPixel(g, out, x, 767);
        EXPECT_GT(sky, 0);
    }
}
