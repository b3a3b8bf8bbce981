// The compute runtime's hot paths: launch overhead over the frame's grids and
// texture fetch throughput for the kinds of fetch the kernels make.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "device/Runtime.h"

using namespace device;

namespace {

constexpr int kWidth = 1280, kHeight = 768;

// ---- Launch overhead ------------------------------------------------------------

// One byte written per thread: what is left is the cost of running the grid.
void launchOverFrame(benchmark::State& state, int width, int height) {
    std::vector<unsigned char> out(width * height);
    unsigned char* pixels = out.data();
    const dim3 block(16, 8), grid((width + 15) / 16, (height + 7) / 8);
    for (auto _ : state) {
        launch(grid, block, [=](const ThreadContext& t) {
            int x = t.globalX(), y = t.globalY();
            if (x >= width || y >= height) return;
            pixels[y * width + x] = static_cast<unsigned char>(x ^ y);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
    state.counters["blocks"] = grid.x * grid.y;
}

void BM_LaunchFullResolutionGrid(benchmark::State& state) { launchOverFrame(state, kWidth, kHeight); }
BENCHMARK(BM_LaunchFullResolutionGrid)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LaunchHalfResolutionGrid(benchmark::State& state) { launchOverFrame(state, kWidth / 2, kHeight / 2); }
BENCHMARK(BM_LaunchHalfResolutionGrid)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A single block of a single thread: the fixed cost of one launch.
void BM_LaunchSingleThread(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        launch(dim3(1), dim3(1), [&](const ThreadContext&) { ++counter; });
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_LaunchSingleThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Texture fetches ----------------------------------------------------------------

// A 1024 x 1024 moment map, as the shadow maps are.
struct MomentMap {
    MomentMap() {
        cudaChannelFormatDesc desc = cudaCreateChannelDesc<float2>();
        cudaMallocArray(&array, &desc, 1024, 1024);
        std::vector<float2> texels(1024 * 1024);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = make_float2(float(i % 977), float(i % 131));
        cudaMemcpy2DToArray(array, 0, 0, texels.data(), 1024 * 8, 1024 * 8, 1024, cudaMemcpyHostToDevice);
        cudaBindTextureToArray(tex, array);
        tex.normalized = 1;
        tex.filterMode = cudaFilterModeLinear;
    }
    ~MomentMap() { cudaFreeArray(array); }
    cudaArray_t array = nullptr;
    TextureReference<float2> tex;
};

// One thread walking the map like a row of pixels projected into it.
void walkMap(benchmark::State& state, const TextureReference<float2>& tex) {
    const int fetches = 1 << 16;
    for (auto _ : state) {
        float2 sum = {0, 0};
        for (int i = 0; i < fetches; ++i) {
            float u = float(i & 1023) * (1.0f / 1024) + 0.0003f;
            float v = float(i >> 10) * (1.0f / 64) + 0.0007f;
            sum += tex2D(tex, u, v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * fetches);
}

void BM_Tex2DLinearFloat2(benchmark::State& state) {
    MomentMap map;
    walkMap(state, map.tex);
}
BENCHMARK(BM_Tex2DLinearFloat2)->Unit(benchmark::kMicrosecond);

// Point sampling of the same map, as the ray tracer reads it.
void BM_Tex2DPointFloat2(benchmark::State& state) {
    MomentMap map;
    TextureReference<float2> tex = map.tex;
    tex.filterMode = cudaFilterModePoint;
    walkMap(state, tex);
}
BENCHMARK(BM_Tex2DPointFloat2)->Unit(benchmark::kMicrosecond);

// The deferred pass's shadow lookups for one light over the whole frame: five
// linear taps per pixel, on every core.
void BM_FrameOfFiveLinearTaps(benchmark::State& state) {
    static MomentMap map;
    std::vector<float> out(kWidth * kHeight);
    float* shade = out.data();
    const dim3 block(16, 8), grid(kWidth / 16, kHeight / 8);
    for (auto _ : state) {
        launch(grid, block, [=](const ThreadContext& t) {
            const TextureReference<float2>& tex = map.tex;
            int x = t.globalX(), y = t.globalY();
            float u = (x + 0.5f) * (1.0f / kWidth), v = (y + 0.5f) * (1.0f / kHeight);
            const float d = 1.0f / 1024;
            float2 m = tex2D(tex, u, v) + tex2D(tex, u + d, v) + tex2D(tex, u - d, v) + tex2D(tex, u, v + d) +
                       tex2D(tex, u, v - d);
            shade[y * kWidth + x] = m.x - m.y;
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight * 5);
}
BENCHMARK(BM_FrameOfFiveLinearTaps)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reduced material textures: 8 x 8 RGBA8 layers, normalised, wrapped, linear.
void BM_Tex2DLayeredLinearUchar4(benchmark::State& state) {
    cudaChannelFormatDesc desc = cudaCreateChannelDesc<uchar4>();
    cudaArray_t array = nullptr;
    cudaMalloc3DArray(&array, &desc, make_cudaExtent(8, 8, 16), cudaArrayLayered);
    std::vector<uchar4> texels(8 * 8 * 16);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = make_uchar4(i, i * 3, i * 7, 255);
    cudaMemcpy3DParms copy;
    copy.srcPtr = make_cudaPitchedPtr(texels.data(), 8 * 4, 8, 8);
    copy.dstArray = array;
    copy.extent = make_cudaExtent(8, 8, 16);
    cudaMemcpy3D(&copy);
    TextureReference<uchar4, cudaReadModeNormalizedFloat> tex;
    cudaBindTextureToArray(tex, array);
    tex.normalized = 1;
    tex.filterMode = cudaFilterModeLinear;
    tex.addressMode[0] = tex.addressMode[1] = cudaAddressModeWrap;
    const int fetches = 1 << 16;
    for (auto _ : state) {
        float4 sum = {0, 0, 0, 0};
        for (int i = 0; i < fetches; ++i) {
            float u = float(i & 255) * 0.0173f - 1.3f, v = float(i >> 8) * 0.0291f;
            sum += tex2DLayered(tex, u, v, i & 15);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * fetches);
    cudaFreeArray(array);
}
BENCHMARK(BM_Tex2DLayeredLinearUchar4)->Unit(benchmark::kMicrosecond);

// Node records of the hierarchy: 1-D fetches of float4.
void BM_Tex1DfetchFloat4(benchmark::State& state) {
    const int nodes = 1 << 16;
    float4* data = nullptr;
    cudaMalloc(&data, nodes * sizeof(float4));
    std::vector<float4> host(nodes, make_float4(1, 2, 3, 4));
    cudaMemcpy(data, host.data(), nodes * sizeof(float4), cudaMemcpyHostToDevice);
    TextureReference<float4> tex;
    cudaBindTexture(nullptr, tex, data, nodes * sizeof(float4));
    const int fetches = 1 << 16;
    for (auto _ : state) {
        float4 sum = {0, 0, 0, 0};
        unsigned index = 1;
        for (int i = 0; i < fetches; ++i) {
            index = index * 1664525u + 1013904223u;  // scattered, like a traversal
            sum += tex1Dfetch(tex, int(index >> 16));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * fetches);
    cudaFree(data);
}
BENCHMARK(BM_Tex1DfetchFloat4)->Unit(benchmark::kMicrosecond);

}  // namespace
