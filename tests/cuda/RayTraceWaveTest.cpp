// The tracer's waves against its one-ray-at-a-time path on the demo frame:
// frame mode (sample k in sector k) and the temporal mode's sample counts
// over the whole circle must write the same ray-cast texels and means, bit
// for bit, with the portable and with the AVX2 form of the walks and of the
// waves' box tests (the portable build's and the AVX2 build's tracer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Renderer.h"
#include "bvh/WideBvh.h"
#include "cuda/CommonDefs.h"
#include "cuda/Cuda.h"
#include "cuda/RayTraceKernel.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "passes/MainRenderPass.h"
#include "passes/ShadowMapPass.h"
#include "support/DemoFrame.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

constexpr int kWidth = 1280, kHeight = 768;

struct Traced {
    std::vector<RayCastTexel> texels;  // tracedColumns x tracedRows
    std::vector<float4> means;         // the temporal mode's, else empty
};

class RayTraceWaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        workDir = std::make_unique<TempWorkDir>();
        startDemoWithDefaultLightPose();
        Renderer* renderer = Application::instance()->renderer();
        ASSERT_NE(renderer->mainPass, nullptr);
        cuda = renderer->mainPass->cuda;
        // The frame's G-buffer and shadow maps stay in their host images after it.
        const FrameContext frame = demoFrame();
        for (ShadowMapPass* pass : renderer->shadowMapPasses) pass->render(frame);
        renderer->mainPass->render(frame);
        for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = cudaFilterModePoint;
        const size_t states = 2 * size_t(tracedColumns(kWidth)) * size_t(tracedRows(kHeight));
        sobolStates.assign(gd_sobolRandomNumbersStates, gd_sobolRandomNumbersStates + states);
    }

    void TearDown() override {
        for (auto& reference : g_shadowMapsTexRefs) reference.filterMode = cudaFilterModeLinear;
        useRayTracePath(RayTracePath::Waves);
        WideBvh::useWalk(WideBvhWalk::best());
        g_samplesSpanFrames = 0;
        gd_indirectSamples = nullptr;
    }

    // One launch from the same Sobol states, the results read back.
    Traced trace(RayTracePath path, int samples, bool spanFrames) {
        std::copy(sobolStates.begin(), sobolStates.end(), gd_sobolRandomNumbersStates);
        Traced traced;
        const size_t texels = size_t(tracedColumns(kWidth)) * size_t(tracedRows(kHeight));
        if (spanFrames) traced.means.assign(texels, make_float4(-1.0f, -1.0f, -1.0f, -1.0f));
        g_samplesSpanFrames = spanFrames ? 1 : 0;
        gd_indirectSamples = spanFrames ? traced.means.data() : nullptr;
        useRayTracePath(path);
        EXPECT_EQ(launchRayTraceKernelWithSampleCount(samples, kWidth, kHeight), cudaSuccess);
        gd_indirectSamples = nullptr;
        traced.texels.resize(texels);
        for (int y = 0; y < tracedRows(kHeight); ++y)
            std::memcpy(&traced.texels[size_t(y) * size_t(tracedColumns(kWidth))],
                        reinterpret_cast<const unsigned char*>(cuda->rayCastResults1) +
                            size_t(y) * cuda->rayCastResults1Pitch,
                        size_t(tracedColumns(kWidth)) * sizeof(RayCastTexel));
        return traced;
    }

    std::unique_ptr<TempWorkDir> workDir;
    Cuda* cuda = nullptr;
    std::vector<curandStateScrambledSobol32> sobolStates;
};

struct Case {
    int samples;
    bool spanFrames;
};

// Texels whose light is neither black nor one grey: the frame traced real hits.
int litTexels(const Traced& traced) {
    int lit = 0;
    for (const RayCastTexel& t : traced.texels) lit += (t.x >> 24) != 0 || (t.y & 0xFFFFu) != 0;
    return lit;
}

}  // namespace

TEST_F(RayTraceWaveTest, WavesWriteTheOneRayAtATimeTexelsOnTheDemoFrame) {
    const Case cases[] = {{6, false}, {1, true}, {2, true}, {4, true}, {6, true}};
    for (WideBvhWalk::InstructionSet set :
         {WideBvhWalk::InstructionSet::Portable, WideBvhWalk::InstructionSet::Avx2}) {
        if (!WideBvhWalk::supported(set)) continue;
        WideBvh::useWalk(set);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(WideBvhWalk::name(set)) + ", K = " + std::to_string(c.samples) +
                         (c.spanFrames ? ", temporal" : ", frame"));
            const Traced reference = trace(RayTracePath::OneRayAtATime, c.samples, c.spanFrames);
            const Traced waves = trace(RayTracePath::Waves, c.samples, c.spanFrames);
            ASSERT_GT(litTexels(reference), int(reference.texels.size() / 4));
            ASSERT_EQ(waves.texels.size(), reference.texels.size());
            size_t differing = 0;
            for (size_t i = 0; i < waves.texels.size(); ++i)
                differing += std::memcmp(&waves.texels[i], &reference.texels[i], sizeof(RayCastTexel)) != 0;
            EXPECT_EQ(differing, 0u);
            ASSERT_EQ(waves.means.size(), reference.means.size());
            if (!waves.means.empty()) {  // frame mode writes no means
                EXPECT_EQ(
                    std::memcmp(waves.means.data(), reference.means.data(), waves.means.size() * sizeof(float4)),
                    0);
            }
        }
    }
}
