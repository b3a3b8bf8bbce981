// How close the indirect light comes to the converged light, in both modes.
// The reference at a pose is the mean of the unfiltered half-resolution
// indirect light of frame mode over many frames (1024 at a still pose, 256 for
// each frame of the flight), each from freshly started random sequences; each
// still score comes with SSIM_reference_halves, the agreement of the
// reference's two halves, which shows how much the reference's own noise
// still costs a score. Scores: SSIM of the luminance (8 x 8 windows, stride 4,
// windows wholly on geometry) and the RMSE of the colour bytes (0-255) over
// texels on geometry, with both means.
//   BM_FilteredAgainstConverged/pose: frame mode, one frame after both filter passes.
//   BM_TemporalAgainstConverged/pose: temporal mode (2 samples a frame) after
//     1, 8, 32 and 128 frames of a still camera.
//   BM_TemporalWhileFlying: temporal mode along 40 frames of the camera's path
//     (0.05 s apart, the camera moving; the boxes first jump at 17 s), each
//     frame against its own reference;
//     minimum and median SSIM.
//   BM_StillImageFlicker/mode: mean absolute difference of the shaded image's
//     bytes between consecutive frames of a still camera.
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_indirect_fidelity
//   PYRELLE_FIDELITY_REFERENCES=DIR keeps the references in DIR for later runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "DemoApplication.h"
#include "cuda/CommonDefs.h"
#include "cuda/Cuda.h"
#include "cuda/IndirectLightFilterKernel.h"
#include "cuda/InitRandomNumbersKernel.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TemporalIndirectLight.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "scene/Camera.h"

namespace {

constexpr int kWidth = 1280, kHeight = 768;
constexpr int kHalfWidth = kWidth / 2, kHalfHeight = kHeight / 2;
// 1024 frames of 6 samples at a still pose. Two independent references of 256
// frames agreed only to SSIM 0.85-0.89, so a reference of 256 would have kept
// even a perfect image below 0.95; two of 1024 agree to 0.96-0.97 (each of the
// still benchmarks reports its own two halves' agreement).
constexpr int kReferenceFrames = 1024;
constexpr int kFlightReferenceFrames = 256;
constexpr int kFlightFrames = 40;
constexpr float kFlightStep = 0.05f;

struct Pose {
    glm::vec3 eye, target;
};
const Pose kPoses[] = {
    {{-5.5f, 1.6f, 6.2f}, {3.0f, 2.4f, -4.0f}},    // the opening view across the court
    {{9.8f, 1.6f, -6.3f}, {10.0f, 1.5f, -12.0f}},  // under the north gallery
    {{2.0f, 6.8f, 2.5f}, {2.5f, 0.0f, -1.5f}},     // down onto the court from above
};

// Colour bytes of the first ray-cast buffer, three floats per texel.
using ColourImage = std::vector<float>;

Cuda* cuda() { return demoApplication("pyrelle-bench-fidelity")->renderer()->mainPass->cuda; }

ColourImage colourBytesOfFirstBuffer() {
    ColourImage image(size_t(kHalfWidth) * kHalfHeight * 3);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(cuda()->rayCastResults1);
    for (int y = 0; y < kHalfHeight; ++y) {
        const RayCastTexel* row =
            reinterpret_cast<const RayCastTexel*>(base + size_t(y) * cuda()->rayCastResults1Pitch);
        for (int x = 0; x < kHalfWidth; ++x) {
            float* c = &image[(size_t(y) * kHalfWidth + size_t(x)) * 3];
            c[0] = float(texel::rayCastRed(row[x].x));
            c[1] = float(texel::rayCastGreen(row[x].y));
            c[2] = float(texel::rayCastBlue(row[x].y));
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

// Starts every traced pixel's two Sobol sequences at new random points. Frame
// mode's sectors take every K-th point of a pixel's sequence, and over many
// frames such a sub-sequence settles on a slightly wrong mean per pixel (its
// two dimensions move together); frames drawn from sequences started afresh
// are independent, so their mean is the light itself.
void restartRandomSequences() {
    static std::mt19937 random(20261231u);
    static device::curandDirectionVectors32_t* vectors = nullptr;
    static unsigned* constants = nullptr;
    if (!vectors) {
        device::curandGetDirectionVectors32(&vectors, device::CURAND_DIRECTION_VECTORS_32_JOEKUO6);
        device::curandGetScrambleConstants32(&constants);
    }
    const int columns = tracedColumns(kWidth), rows = tracedRows(kHeight);
    static std::vector<unsigned> offsets(size_t(columns) * size_t(rows));
    for (unsigned& offset : offsets) offset = unsigned(random() % (unsigned(kWidth) * unsigned(kHeight)));
    for (int row = 0; row < kHeight; row += 2)
        launchInitRandomNumbersKernel(reinterpret_cast<unsigned(*)[32]>(vectors), row, constants, offsets.data(),
                                      kWidth);
}

// The converged light at the mapped pose: the mean of `frames` frames of
// frame mode's unfiltered light, each from freshly started random sequences,
// averaged before it is clamped and turned into bytes (a mean of clamped
// frames would stay below the light wherever single frames often exceed 1).
// The frames are summed in two independent halves: how well the halves agree
// shows how much of a score the reference's own noise still takes away.
struct Reference {
    ColourImage light;
    ColourImage halves[2];
};

ColourImage clampedMean(const std::vector<double>& sum, int frames) {
    ColourImage mean(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) mean[i] = float(std::min(1.0, std::max(0.0, sum[i] / frames)) * 255.0);
    return mean;
}

Reference convergedReference(int frames) {
    const size_t texels = size_t(tracedColumns(kWidth)) * size_t(tracedRows(kHeight));
    std::vector<device::float4> samples(texels);
    std::vector<double> sums[2];
    for (auto& sum : sums) sum.assign(size_t(kHalfWidth) * kHalfHeight * 3, 0.0);
    gd_indirectSamples = samples.data();
    for (int frame = 0; frame < frames; ++frame) {
        restartRandomSequences();
        traceOnce();
        std::vector<double>& sum = sums[frame & 1];
        for (int y = 0; y < kHalfHeight; ++y)
            for (int x = 0; x < kHalfWidth; ++x) {
                const device::float4& s = samples[size_t(y) * size_t(tracedColumns(kWidth)) + size_t(x)];
                double* c = &sum[(size_t(y) * kHalfWidth + size_t(x)) * 3];
                c[0] += s.x;
                c[1] += s.y;
                c[2] += s.z;
            }
    }
    gd_indirectSamples = nullptr;
    Reference reference;
    for (int half = 0; half < 2; ++half) reference.halves[half] = clampedMean(sums[half], frames / 2);
    for (size_t i = 0; i < sums[0].size(); ++i) sums[0][i] += sums[1][i];
    reference.light = clampedMean(sums[0], frames);
    return reference;
}

// A named reference (a still pose, a frame of the flight), made once per
// process; with PYRELLE_FIDELITY_REFERENCES=DIR also kept in DIR between runs
// (they take minutes each). The scene is the same at the same name on every
// run: the still poses never advance it, the flight advances it by fixed steps.
const Reference& cachedReference(const std::string& name, int frames) {
    static std::map<std::string, Reference> references;
    auto found = references.find(name);
    if (found != references.end()) return found->second;
    Reference reference;
    const char* folder = std::getenv("PYRELLE_FIDELITY_REFERENCES");
    const std::string path =
        folder ? std::string(folder) + "/" + name + "-" + std::to_string(frames) + ".bin" : std::string();
    const size_t floats = size_t(kHalfWidth) * kHalfHeight * 3;
    std::ifstream in(path, std::ios::binary);
    bool loaded = folder && in.good();
    for (ColourImage* image : {&reference.light, &reference.halves[0], &reference.halves[1]}) {
        image->resize(floats);
        if (loaded)
            loaded =
                bool(in.read(reinterpret_cast<char*>(image->data()), std::streamsize(floats * sizeof(float))));
    }
    if (!loaded) {
        reference = convergedReference(frames);
        if (folder) {
            std::ofstream out(path, std::ios::binary);
            for (const ColourImage* image : {&reference.light, &reference.halves[0], &reference.halves[1]})
                out.write(reinterpret_cast<const char*>(image->data()), std::streamsize(floats * sizeof(float)));
        }
    }
    return references.emplace(name, std::move(reference)).first->second;
}
const Reference& stillReference(int pose) {
    return cachedReference("pose" + std::to_string(pose), kReferenceFrames);
}

void standAt(const Pose& pose) {
    Camera* camera = demoApplication("pyrelle-bench-fidelity")->camera();
    camera->animated = false;
    camera->setModelMatrix(glm::inverse(glm::lookAt(pose.eye, pose.target, glm::vec3(0, 1, 0))));
}

// Shadow maps and the main pass: the G-buffer, the indirect light of the
// current mode and the shaded image, with the G-buffer and shadow maps left
// mapped for further launches.
void renderFrame() {
    Application* app = demoApplication("pyrelle-bench-fidelity");
    for (ShadowMapPass* pass : app->renderer()->shadowMapPasses) pass->render(demoFrame(app));
    app->renderer()->mainPass->render(demoFrame(app));
}

// The shaded image's bytes (the compute stage's output texture).
std::vector<unsigned char> shadedImage() {
    Framebuffer* output = demoApplication("pyrelle-bench-fidelity")->renderer()->outputFramebuffer;
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
    glBindTexture(output->colorTexture0->target, output->colorTexture0->textureId);
    glGetTexImage(output->colorTexture0->target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The temporal history's accumulated light as bytes, before any filtering.
ColourImage accumulatedImage() {
    const TemporalHistoryTexel* history = cuda()->temporalIndirectLight()->currentHistory();
    ColourImage image(size_t(kHalfWidth) * kHalfHeight * 3);
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x) {
            const TemporalHistoryTexel& t = history[size_t(y) * size_t(tracedColumns(kWidth)) + size_t(x)];
            for (int c = 0; c < 3; ++c)
                image[(size_t(y) * kHalfWidth + size_t(x)) * 3 + size_t(c)] =
                    std::min(1.0f, std::max(0.0f, t.colour[c])) * 255.0f;
        }
    return image;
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

struct Scores {
    double ssim = 0.0, rmse = 0.0, referenceMean = 0.0, measuredMean = 0.0;
};

Scores scoresOf(const ColourImage& measured, const ColourImage& reference, const std::vector<bool>& mask) {
    Scores scores;
    double squares = 0.0;
    size_t texels = 0;
    for (size_t t = 0; t < mask.size(); ++t) {
        if (!mask[t]) continue;
        for (int c = 0; c < 3; ++c) {
            const double d = double(measured[3 * t + size_t(c)]) - reference[3 * t + size_t(c)];
            squares += d * d;
        }
        scores.referenceMean += luminanceAt(reference, t);
        scores.measuredMean += luminanceAt(measured, t);
        ++texels;
    }
    const double n = double(std::max<size_t>(texels, 1));
    scores.rmse = std::sqrt(squares / (3.0 * n));
    scores.referenceMean /= n;
    scores.measuredMean /= n;
    scores.ssim = ssim(measured, reference, mask);
    return scores;
}

void report(benchmark::State& state, const Scores& scores) {
    state.counters["SSIM"] = scores.ssim;
    state.counters["RMSE"] = scores.rmse;
    state.counters["mean_ref"] = scores.referenceMean;
    state.counters["mean_measured"] = scores.measuredMean;
}

// SSIM of the reference's two halves against each other: each half holds
// half the frames, so the whole reference's own noise is about half theirs.
void reportReferenceNoise(benchmark::State& state, const Reference& reference, const std::vector<bool>& mask) {
    state.counters["SSIM_reference_halves"] = ssim(reference.halves[0], reference.halves[1], mask);
}

Cuda* cudaInMode(IndirectLightMode mode) {
    Cuda* c = cuda();
    c->setIndirectLightMode(mode);  // also a cut: the temporal history starts again
    c->setTemporalSampleCount(2);
    return c;
}

void BM_FilteredAgainstConverged(benchmark::State& state) {
    cudaInMode(IndirectLightMode::Frame);
    standAt(kPoses[state.range(0)]);
    renderFrame();  // maps this pose's G-buffer and shadow maps for the kernels
    const std::vector<bool> mask = geometryMask();
    const Reference& reference = stillReference(int(state.range(0)));
    Scores scores;
    for (auto _ : state) {
        traceOnce();
        bindRayCastSource(cuda()->rayCastResults1, cuda()->rayCastResults1Pitch);
        launchIndirectLightFilterKernel(0, kWidth, kHeight);
        bindRayCastSource(cuda()->rayCastResults2, cuda()->rayCastResults2Pitch);
        launchIndirectLightFilterKernel(1, kWidth, kHeight);
        device::cudaUnbindTexture(gt_rayCastResults);
        scores = scoresOf(colourBytesOfFirstBuffer(), reference.light, mask);
    }
    report(state, scores);
    reportReferenceNoise(state, reference, mask);
}

// Temporal mode at 2 samples a frame after 1, 8, 32 and 128 frames of a
// still camera at pose range(0).
void BM_TemporalAgainstConverged(benchmark::State& state) {
    const Pose& pose = kPoses[state.range(0)];
    const int checkpoints[] = {1, 8, 32, 128};
    Scores scores[4], accumulatedOnly;
    for (auto _ : state) {
        cudaInMode(IndirectLightMode::Frame);
        standAt(pose);
        renderFrame();
        const std::vector<bool> mask = geometryMask();
        const Reference& reference = stillReference(int(state.range(0)));
        cudaInMode(IndirectLightMode::Temporal);
        int next = 0;
        for (int frame = 1; frame <= checkpoints[3]; ++frame) {
            renderFrame();
            if (frame == checkpoints[next])
                scores[next++] = scoresOf(colourBytesOfFirstBuffer(), reference.light, mask);
        }
        accumulatedOnly = scoresOf(accumulatedImage(), reference.light, mask);
        reportReferenceNoise(state, reference, mask);
        cudaInMode(IndirectLightMode::Frame);
    }
    for (int i = 0; i < 4; ++i) {
        state.counters["SSIM_" + std::to_string(checkpoints[i])] = scores[i].ssim;
        state.counters["RMSE_" + std::to_string(checkpoints[i])] = scores[i].rmse;
    }
    state.counters["mean_ref"] = scores[3].referenceMean;
    state.counters["mean_128"] = scores[3].measuredMean;
    state.counters["SSIM_unfiltered_128"] = accumulatedOnly.ssim;
}

// Temporal mode along the camera's path with the scene alive; every frame
// is scored against the reference of its own pose and scene.
void BM_TemporalWhileFlying(benchmark::State& state) {
    Application* app = demoApplication("pyrelle-bench-fidelity");
    std::vector<double> ssims;
    for (auto _ : state) {
        ssims.clear();
        Camera* camera = app->camera();
        camera->animated = true;
        cudaInMode(IndirectLightMode::Temporal);
        for (int frame = 0; frame < kFlightFrames; ++frame) {
            app->update(kFlightStep);
            renderFrame();
            const ColourImage measured = colourBytesOfFirstBuffer();
            const std::vector<bool> mask = geometryMask();
            const Reference& reference = cachedReference("flight" + std::to_string(frame), kFlightReferenceFrames);
            ssims.push_back(scoresOf(measured, reference.light, mask).ssim);
        }
        cudaInMode(IndirectLightMode::Frame);
        camera->animated = false;
    }
    std::vector<double> sorted = ssims;
    std::sort(sorted.begin(), sorted.end());
    state.counters["SSIM_min"] = sorted.front();
    state.counters["SSIM_median"] = (sorted[(sorted.size() - 1) / 2] + sorted[sorted.size() / 2]) / 2.0;
    // The first frames have no history yet: the last ten show the steady state.
    double lastTen = 0.0;
    for (size_t i = ssims.size() - 10; i < ssims.size(); ++i) lastTen += ssims[i] / 10.0;
    state.counters["SSIM_last10"] = lastTen;
}

// Mean absolute byte difference of the shaded image between consecutive
// frames at pose 0, after 32 frames to settle; range(0) 0: frame mode, 1: temporal.
void BM_StillImageFlicker(benchmark::State& state) {
    const IndirectLightMode mode = state.range(0) ? IndirectLightMode::Temporal : IndirectLightMode::Frame;
    double meanDifference = 0.0;
    for (auto _ : state) {
        cudaInMode(mode);
        standAt(kPoses[0]);
        for (int frame = 0; frame < 32; ++frame) renderFrame();
        std::vector<unsigned char> previous = shadedImage();
        constexpr int kCompared = 16;
        double total = 0.0;
        for (int frame = 0; frame < kCompared; ++frame) {
            renderFrame();
            std::vector<unsigned char> image = shadedImage();
            double sum = 0.0;
            size_t count = 0;
            for (size_t i = 0; i < image.size(); ++i) {
                if (i % 4 == 3) continue;  // alpha
                sum += std::abs(int(image[i]) - int(previous[i]));
                ++count;
            }
            total += sum / double(count);
            previous.swap(image);
        }
        meanDifference = total / kCompared;
        cudaInMode(IndirectLightMode::Frame);
    }
    state.counters["mean_abs_diff"] = meanDifference;
}

}  // namespace

BENCHMARK(BM_FilteredAgainstConverged)
    ->ArgName("pose")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_TemporalAgainstConverged)
    ->ArgName("pose")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_TemporalWhileFlying)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StillImageFlicker)
    ->ArgName("temporal")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
