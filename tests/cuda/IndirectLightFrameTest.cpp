// Indirect light in whole frames of the demo scene: what the lights leave black
// under the north gallery is lit by the bounce, and a still camera sees the
// noise change from frame to frame (the random sequences advance) while the
// image as a whole stays the same.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "app/Renderer.h"
#include "cuda/CommonDefs.h"
#include "cuda/Cuda.h"
#include "cuda/DeferredRenderKernel.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"
#include "support/DemoFrame.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

using Pixels = std::vector<uint8_t>;  // RGBA, 1280 x 768

constexpr int kWidth = 1280, kHeight = 768;

double luminance(const Pixels& image, size_t pixel) {
    return 0.2126 * image[4 * pixel] + 0.7152 * image[4 * pixel + 1] + 0.0722 * image[4 * pixel + 2];
}

double meanLuminance(const Pixels& image) {
    double sum = 0.0;
    for (size_t p = 0; p < image.size() / 4; ++p) sum += luminance(image, p);
    return sum / double(image.size() / 4);
}

class IndirectLightFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        workDir = std::make_unique<TempWorkDir>();
        startDemoWithDefaultLightPose();
        renderer = Application::instance()->renderer();
        ASSERT_NE(renderer->mainPass, nullptr);
        cuda = renderer->mainPass->cuda;
    }

    // A still camera in the court looking north under the gallery's ceiling.
    void lookUnderTheNorthGallery() {
        Camera* camera = Application::instance()->camera();
        camera->animated = false;
        camera->setModelMatrix(glm::inverse(
            glm::lookAt(glm::vec3(9.8f, 1.6f, -6.3f), glm::vec3(10.0f, 1.5f, -12.0f), glm::vec3(0, 1, 0))));
    }

    // Shadow maps, G-buffer, ray tracing, filter and deferred shading.
    Pixels renderFrame() {
        const FrameContext frame = renderer->frameContext(Application::instance()->camera());
        for (ShadowMapPass* pass : renderer->shadowMapPasses) pass->render(frame);
        renderer->mainPass->render(frame);
        return readResult();
    }

    // The image the kernels last wrote, from the result array they wrote it to.
    static Pixels readResult() {
        Pixels image(size_t(kWidth) * kHeight * 4);
        EXPECT_EQ(cudaMemcpy2DFromArray(image.data(), kWidth * 4, g_resultArray, 0, 0, kWidth * 4, kHeight,
                                        cudaMemcpyDeviceToHost),
                  cudaSuccess);
        return image;
    }

    // The last frame shaded again with black indirect light: direct light and
    // glow alone, as the image looked before the ray tracer.
    Pixels directLightOnly() {
        std::vector<RayCastTexel> rows(cuda->rayCastResults1Pitch / sizeof(RayCastTexel) *
                                       size_t(tracedRows(kHeight)));
        std::memcpy(rows.data(), cuda->rayCastResults1, rows.size() * sizeof(RayCastTexel));
        for (RayCastTexel& texel : rows) {
            texel.x &= 0x00FFFFFFu;
            texel.y &= 0xFFFF0000u;
        }
        std::memcpy(cuda->rayCastResults1, rows.data(), rows.size() * sizeof(RayCastTexel));
        cudaBindTexture2D(nullptr, gt_rayCastResults, cuda->rayCastResults1,
                          cudaCreateChannelDesc(32, 32, 0, 0, cudaChannelFormatKindUnsigned),
                          tracedColumns(kWidth), tracedRows(kHeight), cuda->rayCastResults1Pitch);
        EXPECT_EQ(launchDeferredRenderKernel(kWidth, kHeight), cudaSuccess);
        cudaUnbindTexture(gt_rayCastResults);
        return readResult();
    }

    std::unique_ptr<TempWorkDir> workDir;
    Renderer* renderer = nullptr;
    Cuda* cuda = nullptr;
};

}  // namespace

TEST_F(IndirectLightFrameTest, BounceLightReachesWhatTheLightsLeaveBlackAndItsNoiseMovesFromFrameToFrame) {
    lookUnderTheNorthGallery();
    testing::internal::CaptureStderr();
    const Pixels first = renderFrame();
    const Pixels second = renderFrame();
    const Pixels direct = directLightOnly();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("CUDA error"), std::string::npos);

    // Pixels the lights and glow leave black: under the gallery, a good part of the view.
    size_t dark = 0;
    double litByTheBounce = 0.0;
    for (size_t p = 0; p < direct.size() / 4; ++p) {
        if (direct[4 * p] + direct[4 * p + 1] + direct[4 * p + 2] != 0) continue;
        ++dark;
        litByTheBounce += luminance(second, p);
    }
    std::cout << "direct light leaves " << dark << " pixels black; their mean luminance with the bounce is "
              << litByTheBounce / double(std::max<size_t>(dark, 1)) << "; frame means " << meanLuminance(first)
              << " and " << meanLuminance(second) << std::endl;
    ASSERT_GT(dark, size_t(kWidth) * kHeight / 10) << "the view should have unlit parts";
    EXPECT_GT(litByTheBounce / double(dark), 10.0) << "mean luminance (0-255) of what direct light leaves black";

    // The same view twice: other random points, the same picture.
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i];
    EXPECT_GT(differing, size_t(1000));
    EXPECT_NEAR(meanLuminance(first), meanLuminance(second), 0.5);
}
