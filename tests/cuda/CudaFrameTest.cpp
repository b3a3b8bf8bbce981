// Whole frames of the demo scene: the started program's shadow and main passes
// shade the G-buffer into the output texture. Each test starts the program in
// its own working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "app/Renderer.h"
#include "cuda/Cuda.h"
#include "cuda/DeferredRenderKernel.h"
#include "cuda/ToneCurve.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "device/KernelInstructionSet.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"
#include "support/DemoFrame.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

// The tone curve evaluated, in double precision.
int referenceByte(double c) {
    const double value = tonecurve::displayValue(c, [](double x, double y) { return std::pow(x, y); });
    return int(std::min(std::max(value, 0.0), 1.0) * 255.0);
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
        startDemoWithDefaultLightPose();
        renderer = Application::instance()->renderer();
        ASSERT_NE(renderer->mainPass, nullptr);
        cuda = renderer->mainPass->cuda;
        ASSERT_NE(cuda, nullptr);
    }

    // The shadow passes and the main pass: what the kernels produce, before any
    // later pass draws over it.
    void renderLitImage() {
        const FrameContext frame = renderer->frameContext(Application::instance()->camera());
        for (ShadowMapPass* pass : renderer->shadowMapPasses) pass->render(frame);
        renderer->mainPass->render(frame);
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

namespace {

// What the two filter passes make of a first ray-cast buffer: both buffers.
struct FilterOutputs {
    std::vector<RayCastTexel> rayCast1, rayCast2;
};

void bindRayCastSource(RayCastTexel* buffer, size_t pitch, int width, int height) {
    cudaBindTexture2D(nullptr, gt_rayCastResults, buffer,
                      cudaCreateChannelDesc(32, 32, 0, 0, cudaChannelFormatKindUnsigned),
                      size_t(tracedColumns(width)), size_t(tracedRows(height)), pitch);
}

// Both filter passes of the last frame again, with one instruction set, from
// the given first buffer.
FilterOutputs filterWith(KernelInstructionSet set, Cuda* cuda, const std::vector<RayCastTexel>& input, int width,
                         int height) {
    const KernelInstructionSet previous = activeKernelInstructionSet();
    useKernelInstructionSet(set);
    const size_t bytes = input.size() * sizeof(RayCastTexel);
    std::memcpy(cuda->rayCastResults1, input.data(), bytes);
    bindRayCastSource(cuda->rayCastResults1, cuda->rayCastResults1Pitch, width, height);
    EXPECT_EQ(launchIndirectLightFilterKernel(0, width, height), cudaSuccess);
    bindRayCastSource(cuda->rayCastResults2, cuda->rayCastResults2Pitch, width, height);
    EXPECT_EQ(launchIndirectLightFilterKernel(1, width, height), cudaSuccess);
    cudaUnbindTexture(gt_rayCastResults);
    useKernelInstructionSet(previous);
    FilterOutputs out{input, input};
    std::memcpy(out.rayCast1.data(), cuda->rayCastResults1, bytes);
    std::memcpy(out.rayCast2.data(), cuda->rayCastResults2, bytes);
    return out;
}

// The deferred pass of the last frame again, with one instruction set, over
// the given filtered first buffer: the result image's bytes.
std::vector<uint8_t> shadeWith(KernelInstructionSet set, Cuda* cuda, const std::vector<RayCastTexel>& filtered,
                               int width, int height) {
    const KernelInstructionSet previous = activeKernelInstructionSet();
    useKernelInstructionSet(set);
    std::memcpy(cuda->rayCastResults1, filtered.data(), filtered.size() * sizeof(RayCastTexel));
    bindRayCastSource(cuda->rayCastResults1, cuda->rayCastResults1Pitch, width, height);
    EXPECT_EQ(launchDeferredRenderKernel(width, height), cudaSuccess);
    cudaUnbindTexture(gt_rayCastResults);
    useKernelInstructionSet(previous);
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);
    EXPECT_EQ(cudaMemcpy2DFromArray(image.data(), size_t(width) * 4, g_resultArray, 0, 0, size_t(width) * 4,
                                    size_t(height), cudaMemcpyDeviceToHost),
              cudaSuccess);
    return image;
}

// Colour bytes of a ray-cast texel: red, green, blue.
int rayCastColour(const RayCastTexel& t, int channel) {
    return int(channel == 0   ? texel::rayCastRed(t.x)
               : channel == 1 ? texel::rayCastGreen(t.y)
                              : texel::rayCastBlue(t.y));
}

}  // namespace

TEST_F(CudaFrameTest, TheVectorKernelsFilterAndShadeTheDemoFrameToTheScalarOnesBytes) {
    if (!kernelInstructionSetSupported(KernelInstructionSet::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
    renderLitImage();
    const int width = 1280, height = 768;
    // The frame's traced and filtered indirect light stands in for a tracer's output.
    std::vector<RayCastTexel> input(cuda->rayCastResults1Pitch * size_t(tracedRows(height)) /
                                    sizeof(RayCastTexel));
    std::memcpy(input.data(), cuda->rayCastResults1, input.size() * sizeof(RayCastTexel));
    const FilterOutputs scalar = filterWith(KernelInstructionSet::Portable, cuda, input, width, height);
    const FilterOutputs vector = filterWith(KernelInstructionSet::Avx2, cuda, input, width, height);
    // Both kernels' lanes do the scalar operations in the scalar order: the same
    // bytes, so the frame does not depend on the processor that renders it.
    const size_t rowTexels = cuda->rayCastResults1Pitch / sizeof(RayCastTexel);
    size_t differingTexels = 0;
    const std::pair<const std::vector<RayCastTexel>*, const std::vector<RayCastTexel>*> buffers[] = {
        {&scalar.rayCast1, &vector.rayCast1}, {&scalar.rayCast2, &vector.rayCast2}};
    for (const auto& [scalarBuffer, vectorBuffer] : buffers)
        for (int hy = 0; hy < height / 2; ++hy)
            for (int hx = 0; hx < width / 2; ++hx) {
                const size_t i = size_t(hy) * rowTexels + size_t(hx);
                const RayCastTexel a = (*scalarBuffer)[i], b = (*vectorBuffer)[i];
                if (a.x == b.x && a.y == b.y) continue;
                if (differingTexels++ < 5)
                    ADD_FAILURE() << "buffer " << (scalarBuffer == &scalar.rayCast1 ? 1 : 2) << ", texel " << hx
                                  << ", " << hy << ": colour " << rayCastColour(b, 0) << " " << rayCastColour(b, 1)
                                  << " " << rayCastColour(b, 2) << " where the scalar filter makes "
                                  << rayCastColour(a, 0) << " " << rayCastColour(a, 1) << " "
                                  << rayCastColour(a, 2);
            }
    EXPECT_EQ(differingTexels, 0u) << "filtered texels that differ (of both buffers)";
    // The frame's image, shaded by the scalar kernels and by the vector kernels
    // each from its own filter's output.
    const std::vector<uint8_t> scalarImage =
        shadeWith(KernelInstructionSet::Portable, cuda, scalar.rayCast1, width, height);
    const std::vector<uint8_t> vectorImage =
        shadeWith(KernelInstructionSet::Avx2, cuda, vector.rayCast1, width, height);
    ASSERT_EQ(scalarImage.size(), vectorImage.size());
    size_t differingPixels = 0;
    for (size_t p = 0; p < scalarImage.size(); p += 4) {
        if (std::equal(&scalarImage[p], &scalarImage[p] + 4, &vectorImage[p])) continue;
        if (differingPixels++ < 5)
            ADD_FAILURE() << "pixel " << (p / 4) % size_t(width) << ", " << (p / 4) / size_t(width) << ": "
                          << int(vectorImage[p]) << " " << int(vectorImage[p + 1]) << " "
                          << int(vectorImage[p + 2]) << " where the scalar kernels make " << int(scalarImage[p])
                          << " " << int(scalarImage[p + 1]) << " " << int(scalarImage[p + 2]);
    }
    EXPECT_EQ(differingPixels, 0u) << "pixels of the demo frame that differ";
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

namespace {

std::vector<float> momentsOf(const ShadowMapPass& pass) {
    const FramebufferTexture* moments = pass.depthBuffer();
    std::vector<float> texels(size_t(moments->width) * size_t(moments->height) * 2);
    glBindTexture(GL_TEXTURE_2D, moments->textureId);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// Whether the compute stage's copy of every shadow map holds the GL texture's moments.
void expectDeviceShadowMapsMatchTheTextures(const Renderer& renderer, int frame) {
    for (size_t i = 0; i < renderer.shadowMapPasses.size() && i < size_t(kMaxLights); ++i) {
        const FramebufferTexture* moments = renderer.shadowMapPasses[i]->depthBuffer();
        const std::vector<float> texels = momentsOf(*renderer.shadowMapPasses[i]);
        const DeviceArray* array = g_shadowMapArrays[i];
        ASSERT_NE(array, nullptr) << "light " << i;
        ASSERT_EQ(array->width(), size_t(moments->width));
        const size_t rowBytes = size_t(moments->width) * 2 * sizeof(float);
        bool same = true;
        for (int y = 0; y < moments->height && same; ++y)
            same = std::memcmp(array->data() + size_t(y) * array->pitch(), texels.data() + size_t(y) * moments->width * 2,
                               rowBytes) == 0;
        EXPECT_TRUE(same) << "light " << i << ", frame " << frame;
    }
}

}  // namespace

// A still light's map that no caster changed is not read again, and the copy
// the kernels read stays the map; once a box moves, the map is drawn and read anew.
TEST_F(CudaFrameTest, TheKernelsReadEveryShadowMapAsItStandsWhetherOrNotItWasDrawnAgain) {
    ASSERT_FALSE(renderer->shadowMapPasses.empty());
    ShadowMapPass& first = *renderer->shadowMapPasses[0];
    unsigned versions[3] = {};
    for (int frame = 0; frame < 3; ++frame) {
        renderLitImage();
        versions[frame] = first.mapVersion();
        expectDeviceShadowMapsMatchTheTextures(*renderer, frame);
    }
    EXPECT_EQ(versions[2], versions[1]) << "the demo's first light stands still over resting boxes";

    Object* box = nullptr;
    for (Object* object : Application::instance()->objectManager()->geometryObjects)
        if (!object->isStaticObject()) box = object;
    ASSERT_NE(box, nullptr);
    const std::vector<float> before = momentsOf(first);
    box->setModelMatrix(glm::translate(box->modelMatrix(), glm::vec3(0.0f, 1.5f, 0.0f)));
    renderLitImage();
    EXPECT_EQ(first.mapVersion(), versions[2] + 1);
    EXPECT_NE(momentsOf(first), before) << "the box's shadow moved in the first light's map";
    expectDeviceShadowMapsMatchTheTextures(*renderer, 3);
}
