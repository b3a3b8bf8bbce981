// How close one frame's filtered indirect light comes to the converged light,
// at three still poses of the demo hall. The reference is the mean of the
// unfiltered half-resolution indirect light over 64 frames (the random
// sequences advance every frame); the frame is the next one's, after both
// filter passes. Reported per pose: SSIM of the luminance (8 x 8 windows,
// stride 4, windows wholly on geometry) and the RMSE of the colour bytes
// (0-255) over texels on geometry, with both means.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_indirect_fidelity
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "DemoApplication.h"
#include "cuda/CommonDefs.h"
#include "cuda/Cuda.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/RayTraceKernel.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"

namespace {

constexpr int kWidth = 1280, kHeight = 768;
constexpr int kHalfWidth = kWidth / 2, kHalfHeight = kHeight / 2;
constexpr int kReferenceFrames = 64;

struct Pose {
    glm::vec3 eye, target;
};
const Pose kPoses[] = {
    {{-5.5f, 1.6f, 6.2f}, {3.0f, 2.4f, -4.0f}},   // the opening view across the court
    {{9.8f, 1.6f, -6.3f}, {10.0f, 1.5f, -12.0f}},  // under the north gallery
    {{2.0f, 6.8f, 2.5f}, {2.5f, 0.0f, -1.5f}},    // down onto the court from above
};

// Colour bytes of the first ray-cast buffer, three floats per texel.
using ColourImage = std::vector<float>;

Cuda* cuda() { return demoApplication("pyrelle-bench-fidelity")->renderer()->mainPass->cuda; }

ColourImage colourBytesOfFirstBuffer() {
    ColourImage image(size_t(kHalfWidth) * kHalfHeight * 3);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(cuda()->rayCastResults1);
    for (int y = 0; y < kHalfHeight; ++y) {
        const RayCastTexel* row = reinterpret_cast<const RayCastTexel*>(base + size_t(y) * cuda()->rayCastResults1Pitch);
        for (int x = 0; x < kHalfWidth; ++x) {
            float* c = &image[(size_t(y) * kHalfWidth + size_t(x)) * 3];
            c[0] = float(row[x].x >> 24);
            c[1] = float(row[x].y & 0xFF);
            c[2] = float((row[x].y >> 8) & 0xFF);
        }
    }
    return image;
}

// Texels whose block starts on geometry (not sky), from the mapped G-buffer.
std::vector<bool> geometryMask() {
    std::vector<bool> mask(size_t(kHalfWidth) * kHalfHeight);
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x)
            mask[size_t(y) * kHalfWidth + size_t(x)] =
                device::surf2Dread<GeometryTexel>(g_geometry0SurfRef, 2 * x * 16, 2 * y).w != kSkyMaterialIndex;
    return mask;
}

void bindRayCastSource(RayCastTexel* buffer, size_t pitch) {
    device::cudaBindTexture2D(nullptr, gt_rayCastResults, buffer,
                              device::cudaCreateChannelDesc(32, 32, 0, 0, device::cudaChannelFormatKindUnsigned),
                              tracedColumns(kWidth), tracedRows(kHeight), pitch);
}

void traceOnce() {
    for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = device::cudaFilterModePoint;
    launchRayTraceKernel(kWidth, kHeight);
    for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = device::cudaFilterModeLinear;
}

double luminanceAt(const ColourImage& image, size_t texel) {
    return 0.2126 * image[3 * texel] + 0.7152 * image[3 * texel + 1] + 0.0722 * image[3 * texel + 2];
}

// Mean SSIM of the luminance over 8 x 8 windows lying wholly on geometry.
double ssim(const ColourImage& a, const ColourImage& b, const std::vector<bool>& mask) {
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0.0;
    int windows = 0;
    for (int y0 = 0; y0 + 8 <= kHalfHeight; y0 += 4)
        for (int x0 = 0; x0 + 8 <= kHalfWidth; x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            bool onGeometry = true;
            for (int y = y0; y < y0 + 8 && onGeometry; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const size_t t = size_t(y) * kHalfWidth + size_t(x);
                    if (!mask[t]) {
                        onGeometry = false;
                        break;
                    }
                    const double la = luminanceAt(a, t), lb = luminanceAt(b, t);
                    sa += la;
                    sb += lb;
                    saa += la * la;
                    sbb += lb * lb;
                    sab += la * lb;
                }
            if (!onGeometry) continue;
            const double n = 64.0, ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / windows : 0.0;
}

void BM_FilteredAgainstConverged(benchmark::State& state) {
    Application* app = demoApplication("pyrelle-bench-fidelity");
    const Pose& pose = kPoses[state.range(0)];
    Camera* camera = app->camera();
    camera->animated = false;
    camera->setModelMatrix(glm::inverse(glm::lookAt(pose.eye, pose.target, glm::vec3(0, 1, 0))));
    for (ShadowMapPass* pass : app->renderer()->shadowMapPasses) pass->render();
    app->renderer()->mainPass->render();  // maps this pose's G-buffer and shadow maps for the kernels
    const std::vector<bool> mask = geometryMask();

    double ssimValue = 0.0, rmse = 0.0, referenceMean = 0.0, filteredMean = 0.0;
    for (auto _ : state) {
        ColourImage reference(size_t(kHalfWidth) * kHalfHeight * 3, 0.0f);
        for (int frame = 0; frame < kReferenceFrames; ++frame) {
            traceOnce();
            const ColourImage unfiltered = colourBytesOfFirstBuffer();
            for (size_t i = 0; i < reference.size(); ++i) reference[i] += unfiltered[i] / kReferenceFrames;
        }
        traceOnce();
        bindRayCastSource(cuda()->rayCastResults1, cuda()->rayCastResults1Pitch);
        launchIndirectLightFilterKernel(0, kWidth, kHeight);
        bindRayCastSource(cuda()->rayCastResults2, cuda()->rayCastResults2Pitch);
        launchIndirectLightFilterKernel(1, kWidth, kHeight);
        device::cudaUnbindTexture(gt_rayCastResults);
        const ColourImage filtered = colourBytesOfFirstBuffer();

        double squares = 0.0;
        size_t texels = 0;
        referenceMean = filteredMean = 0.0;
        for (size_t t = 0; t < mask.size(); ++t) {
            if (!mask[t]) continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(filtered[3 * t + size_t(c)]) - reference[3 * t + size_t(c)];
                squares += d * d;
            }
            referenceMean += luminanceAt(reference, t);
            filteredMean += luminanceAt(filtered, t);
            ++texels;
        }
        rmse = std::sqrt(squares / double(3 * std::max<size_t>(texels, 1)));
        referenceMean /= double(std::max<size_t>(texels, 1));
        filteredMean /= double(std::max<size_t>(texels, 1));
        ssimValue = ssim(filtered, reference, mask);
    }
    state.counters["SSIM"] = ssimValue;
    state.counters["RMSE"] = rmse;
    state.counters["mean_ref"] = referenceMean;
    state.counters["mean_filtered"] = filteredMean;
}

}  // namespace

BENCHMARK(BM_FilteredAgainstConverged)
    ->ArgName("pose")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
