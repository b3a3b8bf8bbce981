// The temporal indirect light on hand-made G-buffers: reprojection into the
// previous frame, the history test (hidden surfaces start again), cuts, the
// running mean of a still scene, the alphaMin bound while anything changes and
// the fading of old light once a moving box has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "KernelInputs.h"
#include "bvh/SceneAccelerationNode.h"
#include "cuda/CommonDefs.h"
#include "cuda/HemisphereSample.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TemporalIndirectLight.h"
#include "scene/Camera.h"

using namespace device;

namespace {

constexpr int kWidth = 32, kHeight = 16;
constexpr int kColumns = kWidth / 2, kRows = kHeight / 2;
constexpr float kWallZ = -5.0f;
constexpr float kFovY = 60.0f;

// A pinhole camera at `eye` looking at `target`, with the program's own matrices.
struct View {
    glm::vec3 eye, target;
};

struct Frame {
    glm::vec3 eye, u, v, w;  // the camera's pixel axes as the G-buffer decoding uses them
    glm::mat4 viewProjection;
};

Frame frameOf(const View& view) {
    Camera camera(kFovY, 0.1f, 100.0f, nullptr);
    camera.setViewport(kWidth, kHeight);
    camera.setModelMatrix(glm::inverse(glm::lookAt(view.eye, view.target, glm::vec3(0, 1, 0))));
    const glm::mat4 uvw = camera.UVW();
    return {view.eye, glm::vec3(uvw[0]), glm::vec3(uvw[1]), glm::vec3(uvw[2]), camera.viewProjectionMatrix()};
}

// The ray through pixel (x, y)'s centre, as the kernels make it.
glm::vec3 pixelRay(const Frame& f, int x, int y) {
    const float s = (float(x) + 0.5f) * (2.0f / kWidth) - 1.0f, t = (float(y) + 0.5f) * (2.0f / kHeight) - 1.0f;
    return s * f.u + t * f.v + f.w;
}

// Distance from the eye to the plane z = planeZ along pixel (x, y)'s ray.
float distanceToPlane(const Frame& f, int x, int y, float planeZ) {
    const glm::vec3 d = pixelRay(f, x, y);
    return (planeZ - f.eye.z) / d.z * glm::length(d);
}

// Fills the G-buffer with the wall z = -5 facing +z, and a nearer card at
// z = cardZ over the pixels for which `onCard` holds.
template <class OnCard>
void drawScene(KernelInputs& in, const Frame& f, float cardZ, OnCard onCard) {
    in.setCamera(f.eye, f.w, f.u, f.v);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float z = onCard(x, y) ? cardZ : kWallZ;
            in.setGeometry(x, y, geometryTexel(distanceToPlane(f, x, y, z), {0, 0, 127}, {200, 200, 200}, 0));
        }
}
void drawWall(KernelInputs& in, const Frame& f) {
    drawScene(in, f, kWallZ, [](int, int) { return false; });
}

// Every traced texel's sample this frame: `value(hx, hy)` in all three channels.
template <class Value>
void setSamples(Value value) {
    std::vector<float4> samples(size_t(kColumns) * kRows);
    for (int hy = 0; hy < kRows; ++hy)
        for (int hx = 0; hx < kColumns; ++hx) {
            const float v = value(hx, hy);
            samples[size_t(hy) * kColumns + size_t(hx)] = make_float4(v, v, v, 0.0f);
        }
    ASSERT_NE(gd_indirectSamples, nullptr);
    ASSERT_EQ(
        cudaMemcpy(gd_indirectSamples, samples.data(), samples.size() * sizeof(float4), cudaMemcpyHostToDevice),
        cudaSuccess);
}

std::vector<TemporalHistoryTexel> historyOf(const TemporalIndirectLight& temporal) {
    std::vector<TemporalHistoryTexel> texels(size_t(kColumns) * kRows);
    EXPECT_EQ(cudaMemcpy(texels.data(), temporal.currentHistory(), texels.size() * sizeof(TemporalHistoryTexel),
                         cudaMemcpyDeviceToHost),
              cudaSuccess);
    return texels;
}
const TemporalHistoryTexel& at(const std::vector<TemporalHistoryTexel>& h, int hx, int hy) {
    return h[size_t(hy) * kColumns + size_t(hx)];
}

// One frame: G-buffer already drawn, then the host's per-frame set-up, the
// samples and the accumulation launch.
template <class Value>
void accumulate(KernelInputs& in, TemporalIndirectLight& temporal, const Frame& f, Value value,
                const std::vector<CudaLight>& lights = {}) {
    temporal.beginFrame(f.viewProjection, nullptr, 0, lights);
    setSamples(value);
    ASSERT_EQ(in.runTemporalAccumulation(), cudaSuccess);
    temporal.endFrame();
}

struct TemporalFixture : ::testing::Test {
    KernelInputs in{kWidth, kHeight};
    TemporalIndirectLight temporal;
    TemporalFixture() { temporal.resize(kWidth, kHeight); }
};

}  // namespace

// ---- Reprojection -----------------------------------------------------------------------

TEST_F(TemporalFixture, AWallPointSeenFromTwoPosesMapsToWhereThePreviousCameraSawIt) {
    const Frame before = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    const Frame after = frameOf({{0.4f, 0.1f, 0.3f}, {0.3f, 0.2f, -1.0f}});
    drawWall(in, after);
    accumulate(in, temporal, before, [](int, int) { return 0.5f; });
    accumulate(in, temporal, after, [](int, int) { return 0.5f; });
    const TemporalUniforms& u = temporal.uniforms();
    const float tanHalf = std::tan(glm::radians(kFovY) / 2.0f), aspect = float(kWidth) / kHeight;
    for (int hy = 0; hy < kRows; ++hy)
        for (int hx = 0; hx < kColumns; ++hx) {
            // The wall point of traced texel (hx, hy) now, and by hand where the
            // first camera (at the origin, looking down -z) saw it.
            const glm::vec3 d = pixelRay(after, 2 * hx, 2 * hy);
            const glm::vec3 p = after.eye + d * ((kWallZ - after.eye.z) / d.z);
            const float s = (p.x / -p.z) / (tanHalf * aspect), t = (p.y / -p.z) / tanHalf;
            const float expectedX = ((s + 1.0f) * kWidth / 2.0f - 0.5f) / 2.0f;
            const float expectedY = ((t + 1.0f) * kHeight / 2.0f - 0.5f) / 2.0f;
            float x = 0, y = 0;
            ASSERT_TRUE(previousTexelPosition(u, p.x, p.y, p.z, &x, &y));
            EXPECT_NEAR(x, expectedX, 2e-3f) << hx << ", " << hy;
            EXPECT_NEAR(y, expectedY, 2e-3f) << hx << ", " << hy;
        }
    float x, y;
    EXPECT_FALSE(previousTexelPosition(u, 0.0f, 0.0f, 5.0f, &x, &y)) << "a point behind the camera";
}

TEST_F(TemporalFixture, AStillCameraKeepsEveryTexelsHistoryAndAMovedOneKeepsWhatItSawBefore) {
    const Frame first = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    drawWall(in, first);
    accumulate(in, temporal, first, [](int, int) { return 0.25f; });
    accumulate(in, temporal, first, [](int, int) { return 0.75f; });
    for (const TemporalHistoryTexel& t : historyOf(temporal)) {
        EXPECT_EQ(t.length, 2.0f);
        EXPECT_FLOAT_EQ(t.colour[1], 0.5f);
    }
    // 1.4 texels to the right: the wall goes on, the right edge was never seen.
    const Frame moved = frameOf({{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, -1.0f}});
    drawWall(in, moved);
    accumulate(in, temporal, moved, [](int, int) { return 1.0f; });
    const auto h = historyOf(temporal);
    for (int hy = 1; hy < kRows - 1; ++hy) {
        EXPECT_EQ(at(h, 2, hy).length, 3.0f) << hy;
        EXPECT_NEAR(at(h, 2, hy).colour[0], (0.25f + 0.75f + 1.0f) / 3.0f, 1e-5f);
        EXPECT_EQ(at(h, kColumns - 1, hy).length, 1.0f) << "the right edge was outside the first image";
    }
}

TEST_F(TemporalFixture, WhatACardHidLastFrameStartsAgainAndACutStartsEverything) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    auto onCard = [](int x, int y) { return x >= 8 && x < 16 && y >= 4 && y < 12; };
    drawScene(in, f, -2.0f, onCard);
    accumulate(in, temporal, f, [](int, int) { return 0.5f; });
    drawWall(in, f);  // the card is gone: the wall behind it was never seen
    accumulate(in, temporal, f, [](int, int) { return 0.5f; });
    const auto h = historyOf(temporal);
    for (int hy = 0; hy < kRows; ++hy)
        for (int hx = 0; hx < kColumns; ++hx) {
            const bool wasHidden = onCard(2 * hx, 2 * hy);
            EXPECT_EQ(at(h, hx, hy).length, wasHidden ? 1.0f : 2.0f) << hx << ", " << hy;
        }
    temporal.reset();
    accumulate(in, temporal, f, [](int, int) { return 0.5f; });
    for (const TemporalHistoryTexel& t : historyOf(temporal)) EXPECT_EQ(t.length, 1.0f) << "a cut keeps nothing";
}

TEST_F(TemporalFixture, TexelsInsideTheBoxOfANodeThatMovedStartAgain) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    drawWall(in, f);
    accumulate(in, temporal, f, [](int, int) { return 0.5f; });
    // This frame's uniforms by hand: one moved box around the wall's middle.
    temporal.beginFrame(f.viewProjection, nullptr, 0, {});
    TemporalUniforms u = temporal.uniforms();
    const float box[6] = {-0.5f, -0.5f, -5.5f, 0.5f, 0.5f, -4.5f};
    std::copy(box, box + 6, u.movedBoxes[0]);
    u.movedBoxCount = 1;
    ASSERT_EQ(cudaMemcpy(const_cast<TemporalUniforms*>(g_temporalUniforms), &u, sizeof(u), cudaMemcpyHostToDevice),
              cudaSuccess);
    setSamples([](int, int) { return 0.5f; });
    ASSERT_EQ(in.runTemporalAccumulation(), cudaSuccess);
    temporal.endFrame();
    const auto h = historyOf(temporal);
    int restarted = 0;
    for (const TemporalHistoryTexel& t : h) {
        const float m = temporal::kMovedBoxMargin;
        const bool inside = std::fabs(t.position[0]) <= 0.5f + m && std::fabs(t.position[1]) <= 0.5f + m;
        EXPECT_EQ(t.length, inside ? 1.0f : 2.0f) << t.position[0] << ", " << t.position[1];
        restarted += inside;
    }
    EXPECT_GT(restarted, 0) << "the box covers some texels";
}

TEST_F(TemporalFixture, ANodeThatMovesKeepsWeightsAtAlphaMinAndOneWithoutAKnownBoxStartsEverything) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    SceneAccelerationNode nodes[2];
    for (int frame = 0; frame < 40; ++frame) temporal.beginFrame(f.viewProjection, nodes, 2, {});
    EXPECT_EQ(temporal.uniforms().movedBoxCount, 0u);
    EXPECT_EQ(temporal.uniforms().lengthLimit, temporal::kConvergedLengthLimit) << "everything stood still";
    // Node 1 moves; no hierarchy was uploaded for it, so its box is unknown.
    nodes[1].worldToObject = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f, 0.0f));
    temporal.beginFrame(f.viewProjection, nodes, 2, {});
    EXPECT_EQ(temporal.uniforms().movedBoxCount, uint32_t(kMaxMovedBoxes + 1)) << "every texel starts again";
    EXPECT_EQ(temporal.uniforms().lengthLimit, 1.0f / TemporalIndirectLight::kAlphaMin);
    temporal.beginFrame(f.viewProjection, nodes, 2, {});
    EXPECT_EQ(temporal.uniforms().movedBoxCount, 0u) << "it stands still again";
    EXPECT_EQ(temporal.uniforms().lengthLimit, 1.0f / TemporalIndirectLight::kAlphaMin) << "for a while: alphaMin";
}

TEST(TemporalCut, LoadingACameraPoseCountsAsACutAndAPoseNotTakenDoesNot) {
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
    const std::string path = (std::filesystem::temp_directory_path() / "pyrelle-temporal-cut.pose").string();
    auto writePose = [&path](float firstElement) {
        float floats[17] = {firstElement, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1, 60.0f};
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(floats, sizeof(float), 17, file);
        std::fclose(file);
    };
    EXPECT_FALSE(camera.loadPoseFromFile("/nonexistent/pose.tmp"));
    EXPECT_EQ(camera.poseLoads, 0u) << "a pose that was not loaded is no cut";
    writePose(1.0f);
    EXPECT_TRUE(camera.loadPoseFromFile(path));
    EXPECT_EQ(camera.poseLoads, 1u);
    writePose(std::nanf(""));
    EXPECT_FALSE(camera.loadPoseFromFile(path)) << "a refused pose";
    EXPECT_EQ(camera.poseLoads, 1u);
    std::remove(path.c_str());
}

// ---- Samples that span frames ----------------------------------------------------------

TEST(TemporalSamples, TwoAFrameFromOneRunOfSobolPointsConvergeToTheCosineWeightedMeans) {
    // The temporal mode traces 2 samples a frame from the pixel's two Sobol
    // sequences, which continue from frame to frame, over the whole
    // hemisphere. Over many frames the directions must average as cosine-
    // weighted ones do: E[h] = 2/3, E[a^2] = E[b^2] = 1/4, E[a] = E[b] = 0
    // (a, b along T and B, h along N), E[a > 0.5] = (1/pi)(acos(0.5) - 0.5 sqrt(0.75)).
    curandDirectionVectors32_t* vectors = nullptr;
    unsigned* scramble = nullptr;
    ASSERT_EQ(curandGetDirectionVectors32(&vectors, CURAND_DIRECTION_VECTORS_32_JOEKUO6), CURAND_STATUS_SUCCESS);
    ASSERT_EQ(curandGetScrambleConstants32(&scramble), CURAND_STATUS_SUCCESS);
    const float3 N{0.0f, 0.0f, 1.0f}, T{1.0f, 0.0f, 0.0f}, B{0.0f, 1.0f, 0.0f};
    const double pi = 3.14159265358979;
    const double farSide = (std::acos(0.5) - 0.5 * std::sqrt(0.75)) / pi;
    for (unsigned offset : {0u, 7u, 1234u, 491519u}) {
        SCOPED_TRACE(offset);
        curandStateScrambledSobol32 radius, azimuth;
        curand_init(vectors[0], scramble[0], offset, &radius);
        curand_init(vectors[1], scramble[1], offset, &azimuth);
        constexpr int kFrames = 2048, kPerFrame = 2;
        double h = 0, aa = 0, bb = 0, a = 0, b = 0, beyond = 0;
        for (int frame = 0; frame < kFrames; ++frame)
            for (int k = 0; k < kPerFrame; ++k) {
                const float u1 = curand_uniform(&radius), u2 = curand_uniform(&azimuth);
                const float3 d = hemisphere::sampleDirection(N, T, B, u1, u2, 0, 1);
                h += d.z, aa += d.x * d.x, bb += d.y * d.y, a += d.x, b += d.y, beyond += d.x > 0.5f;
            }
        const double n = kFrames * kPerFrame;
        EXPECT_NEAR(h / n, 2.0 / 3.0, 2e-3);
        EXPECT_NEAR(aa / n, 0.25, 2e-3);
        EXPECT_NEAR(bb / n, 0.25, 2e-3);
        EXPECT_NEAR(a / n, 0.0, 2e-3);
        EXPECT_NEAR(b / n, 0.0, 2e-3);
        EXPECT_NEAR(beyond / n, farSide, 3e-3);
    }
}

// ---- Accumulation -----------------------------------------------------------------------

TEST_F(TemporalFixture, AStillSceneConvergesToTheMeanOfItsSamples) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    drawWall(in, f);
    // Samples with a known mean per texel; each frame's value differs.
    const int kFrames = 200;
    double sum = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const float value = float((frame * 37) % 101) / 100.0f * 1.5f;  // up to 1.5: the mean is unclamped
        sum += value;
        accumulate(in, temporal, f, [value](int hx, int) { return value * float(hx + 1) / kColumns; });
    }
    const auto h = historyOf(temporal);
    for (int hx = 0; hx < kColumns; ++hx) {
        const double expected = sum / kFrames * double(hx + 1) / kColumns;
        EXPECT_NEAR(at(h, hx, 3).colour[0], expected, 1e-4 * std::max(1.0, expected)) << hx;
        EXPECT_NEAR(at(h, hx, 3).length, float(kFrames), 1e-3f);
    }
    // The second moment follows the squares of the luminance.
    EXPECT_GT(at(h, 5, 3).luminanceMoment2, at(h, 5, 3).colour[0] * at(h, 5, 3).colour[0]);
}

TEST_F(TemporalFixture, WhileALightMovesNewSamplesWeighAtLeastAlphaMin) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    drawWall(in, f);
    std::vector<CudaLight> lights(1);
    auto moveLight = [&lights](int frame) { lights[0].position[0] = float(frame); };
    for (int frame = 0; frame < 50; ++frame) {
        moveLight(frame);
        accumulate(
            in, temporal, f, [](int, int) { return 0.0f; }, lights);
    }
    // The light now stands still, and what it lights turned white: the old
    // black fades by (1 - alphaMin) a frame until the scene has stood still a while.
    const float a = TemporalIndirectLight::kAlphaMin;
    for (int frame = 1; frame < TemporalIndirectLight::kStillFramesBeforeConverging; ++frame) {
        accumulate(
            in, temporal, f, [](int, int) { return 1.0f; }, lights);
        const float expected = 1.0f - std::pow(1.0f - a, float(frame));
        EXPECT_NEAR(at(historyOf(temporal), 4, 4).colour[2], expected, 1e-4f) << "frame " << frame;
    }
    // Then the weight falls below alphaMin: the rest of the old light shrinks
    // by less than (1 - alphaMin) a frame, but still shrinks.
    float gap = 1.0f - at(historyOf(temporal), 4, 4).colour[2];
    for (int frame = 0; frame < 20; ++frame) {
        accumulate(
            in, temporal, f, [](int, int) { return 1.0f; }, lights);
        const float next = 1.0f - at(historyOf(temporal), 4, 4).colour[2];
        if (frame > 0) {
            EXPECT_GT(next, gap * (1.0f - a)) << "frame " << frame;
            EXPECT_LT(next, gap) << "frame " << frame;
        }
        gap = next;
    }
    EXPECT_GT(temporal.uniforms().lengthLimit, 1.0f / a);
}

TEST_F(TemporalFixture, LightACardLeftBehindOnTheWallFadesWithinThirtyFrames) {
    // A card in front of the wall darkens the wall around it; then the card
    // flies away. The wall's texels must come back to their light (0.8)
    // within 0.05 in 30 frames, while the scene still moves (no ghost trail).
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    auto onCard = [](int x, int y) { return x >= 12 && x < 20 && y >= 4 && y < 12; };
    auto shaded = [](int hx, int hy) { return hx >= 4 && hx < 12 && hy >= 1 && hy < 7; };
    std::vector<CudaLight> lights(1);
    for (int frame = 0; frame < 40; ++frame) {
        lights[0].position[1] = float(frame);  // the scene keeps changing
        drawScene(in, f, -2.0f, onCard);
        accumulate(
            in, temporal, f, [&](int hx, int hy) { return shaded(hx, hy) ? 0.2f : 0.8f; }, lights);
    }
    drawWall(in, f);
    int framesToRecover = 0;
    for (int frame = 1; frame <= 60 && framesToRecover == 0; ++frame) {
        lights[0].position[1] = float(100 + frame);
        accumulate(
            in, temporal, f, [](int, int) { return 0.8f; }, lights);
        const auto h = historyOf(temporal);
        float worst = 0.0f;
        for (int hy = 0; hy < kRows; ++hy)
            for (int hx = 0; hx < kColumns; ++hx)
                worst = std::fmax(worst, std::fabs(at(h, hx, hy).colour[0] - 0.8f));
        if (worst <= 0.05f) framesToRecover = frame;
    }
    EXPECT_GT(framesToRecover, 0) << "the wall never came back to its light";
    EXPECT_LE(framesToRecover, 30);
}

// ---- The variance-guided filter ------------------------------------------------------------

namespace {

// The filtered light of traced texel (hx, hy), in its green colour byte.
int filteredGreen(const KernelInputs& in, int hx, int hy) {
    return int(texel::rayCastGreen(in.rayCast(1, hx, hy).y));
}

}  // namespace

TEST_F(TemporalFixture, AConvergedStepInTheLightKeepsItsEdgeAndANoisyOneIsSmoothed) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    drawWall(in, f);
    // Noise of young histories: a checkerboard of 0.3 and 0.5 after one frame
    // is all noise to the filter (no moments yet, the neighbours spread), and
    // comes out near its mean.
    accumulate(in, temporal, f, [](int hx, int hy) { return (hx + hy) % 2 ? 0.3f : 0.5f; });
    ASSERT_EQ(in.runVarianceGuidedFilter(), cudaSuccess);
    for (int hy = 1; hy < kRows - 1; ++hy)
        for (int hx = 1; hx < kColumns - 1; ++hx)
            EXPECT_NEAR(filteredGreen(in, hx, hy), 102, 8) << hx << ", " << hy;

    // A step that every frame agrees on: no variance, so the filter keeps it
    // to the byte on both sides of the edge.
    temporal.reset();
    for (int frame = 0; frame < 8; ++frame)
        accumulate(in, temporal, f, [](int hx, int) { return hx < kColumns / 2 ? 0.2f : 0.6f; });
    ASSERT_EQ(in.runVarianceGuidedFilter(), cudaSuccess);
    for (int hy = 0; hy < kRows; ++hy) {
        EXPECT_EQ(filteredGreen(in, kColumns / 2 - 1, hy), 51) << hy;
        EXPECT_EQ(filteredGreen(in, kColumns / 2, hy), 153) << hy;
    }

    // The same step with noise on top that the moments know of: smoothed
    // within each side, the edge still a clear step.
    temporal.reset();
    for (int frame = 0; frame < 8; ++frame)
        accumulate(in, temporal, f, [frame](int hx, int hy) {
            const float noise = ((hx * 7 + hy * 3 + frame * 5) % 4) * 0.02f - 0.03f;
            return (hx < kColumns / 2 ? 0.2f : 0.6f) + noise;
        });
    ASSERT_EQ(in.runVarianceGuidedFilter(), cudaSuccess);
    for (int hy = 1; hy < kRows - 1; ++hy) {
        EXPECT_NEAR(filteredGreen(in, 3, hy), 51, 4) << hy;
        EXPECT_NEAR(filteredGreen(in, kColumns - 4, hy), 153, 4) << hy;
        EXPECT_GT(filteredGreen(in, kColumns / 2, hy) - filteredGreen(in, kColumns / 2 - 1, hy), 80) << hy;
    }
}

TEST_F(TemporalFixture, TheFilterTakesNoLightFromACardToTheWallBehindIt) {
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    auto onCard = [](int x, int y) { return x >= 8 && x < 16 && y >= 4 && y < 12; };
    drawScene(in, f, -2.0f, onCard);
    // One young frame: the filter's luminance test is at its widest, so only
    // the plane test keeps the white card's light off the black wall.
    accumulate(in, temporal, f, [&](int hx, int hy) { return onCard(2 * hx, 2 * hy) ? 1.0f : 0.0f; });
    ASSERT_EQ(in.runVarianceGuidedFilter(), cudaSuccess);
    for (int hy = 0; hy < kRows; ++hy)
        for (int hx = 0; hx < kColumns; ++hx)
            EXPECT_EQ(filteredGreen(in, hx, hy), onCard(2 * hx, 2 * hy) ? 255 : 0) << hx << ", " << hy;
}

TEST_F(TemporalFixture, TheAccumulationsAndTheFiltersVectorRowsGiveThePortableRowsBytes) {
    if (!kernelInstructionSetSupported(KernelInstructionSet::Avx2)) GTEST_SKIP() << "this processor has no AVX2";
    const Frame f = frameOf({{0.0f, 0.0f, 0.0f}, {0.2f, 0.1f, -1.0f}});
    auto onCard = [](int x, int y) { return x >= 5 && x < 21 && y >= 3 && y < 11; };
    drawScene(in, f, -2.0f, onCard);
    // Noise of every size, young and older histories side by side.
    auto noise = [](int frame) {
        return [frame](int hx, int hy) {
            return float((hx * 37 + hy * 11 + frame * 23) % 17) / 12.0f + (hx < 5 ? 0.5f : 0.0f);
        };
    };
    for (int frame = 0; frame < 5; ++frame) accumulate(in, temporal, f, noise(frame));

    // A last frame from a little further right: the history is gathered
    // between texels, and what the card hid before comes into view.
    const Frame moved = frameOf({{0.3f, 0.05f, 0.0f}, {0.5f, 0.15f, -1.0f}});
    drawScene(in, moved, -2.0f, onCard);
    temporal.beginFrame(moved.viewProjection, nullptr, 0, {});
    setSamples(noise(5));
    auto accumulatedWith = [&](KernelInstructionSet set) {
        PinnedInstructionSet pinned(set);
        EXPECT_EQ(in.runTemporalAccumulation(), cudaSuccess);
        return historyOf(temporal);
    };
    const std::vector<TemporalHistoryTexel> portableHistory = accumulatedWith(KernelInstructionSet::Portable);
    const std::vector<TemporalHistoryTexel> vectorHistory = accumulatedWith(KernelInstructionSet::Avx2);
    temporal.endFrame();
    ASSERT_EQ(portableHistory.size(), vectorHistory.size());
    EXPECT_EQ(std::memcmp(portableHistory.data(), vectorHistory.data(),
                          portableHistory.size() * sizeof(TemporalHistoryTexel)),
              0);
    int continued = 0, restarted = 0;
    for (const TemporalHistoryTexel& t : vectorHistory) {
        continued += t.length > 1.0f;
        restarted += t.length == 1.0f;
    }
    EXPECT_GT(continued, 20) << "most texels should continue a history gathered between texels";
    EXPECT_GT(restarted, 0) << "what the card hid should start again";
    auto filteredWith = [&](KernelInstructionSet set) {
        PinnedInstructionSet pinned(set);
        EXPECT_EQ(in.runVarianceGuidedFilter(), cudaSuccess);
        std::vector<RayCastTexel> texels;
        for (int hy = 0; hy < kRows; ++hy)
            for (int hx = 0; hx < kColumns; ++hx) texels.push_back(in.rayCast(1, hx, hy));
        return texels;
    };
    const std::vector<RayCastTexel> portable = filteredWith(KernelInstructionSet::Portable);
    const std::vector<RayCastTexel> vector = filteredWith(KernelInstructionSet::Avx2);
    int differing = 0, distinct = 0;
    for (size_t i = 0; i < portable.size(); ++i) {
        differing += portable[i].x != vector[i].x || portable[i].y != vector[i].y;
        distinct += i > 0 && texel::rayCastGreen(portable[i].y) != texel::rayCastGreen(portable[i - 1].y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(distinct, 20) << "the input should not have filtered to a flat image";
}
