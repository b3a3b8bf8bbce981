#include "cuda/VarianceGuidedFilterKernel.h"

#include <algorithm>
#include <cmath>

#include "cuda/CommonDefs.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "device/Avx2Code.h"
#include "device/FastMath.h"
#include "device/KernelInstructionSet.h"

using namespace device;

VarianceFilterPlanes g_varianceFilterPlanes;

namespace {

using namespace variance_filter;

enum LightPlane { kRed, kGreen, kBlue, kLuminance, kVariance };

struct Grid {
    int columns, rows;
};
Grid tracedGrid() { return {tracedColumns(g_uniforms->width), tracedRows(g_uniforms->height)}; }

size_t indexOf(const Grid& grid, int x, int y) { return size_t(y) * size_t(grid.columns) + size_t(x); }

float larger(float a, float b) { return a > b ? a : b; }

// The spread of the luminance over the 5 x 5 texels around that lie on the
// centre's surface: the noise of a history too young for its own moments.
float neighbourVariance(const Grid& grid, int hx, int hy) {
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    const size_t centre = indexOf(grid, hx, hy);
    float sum = 0.0f, squares = 0.0f, count = 0.0f;
    for (int y = std::max(hy - 2, 0); y <= std::min(hy + 2, grid.rows - 1); ++y)
        for (int x = std::max(hx - 2, 0); x <= std::min(hx + 2, grid.columns - 1); ++x) {
            const size_t t = indexOf(grid, x, y);
            if (!(p.inverseFootprint[t] > 0.0f)) continue;
            float cosine = 0.0f, plane = 0.0f;
            for (int c = 0; c < 3; ++c) {
                cosine += p.normal[c][centre] * p.normal[c][t];
                plane += p.normal[c][centre] * (p.position[c][t] - p.position[c][centre]);
            }
            const float offset = float(std::max({std::abs(x - hx), std::abs(y - hy), 1}));
            if (std::fabs(plane) * p.inverseFootprint[centre] > kPlaneSigma * offset || cosine < 0.9f) continue;
            const TemporalHistoryTexel& h = gd_temporalHistoryCurrent[t];
            const float l = indirectLuminance(h.colour[0], h.colour[1], h.colour[2]);
            sum += l;
            squares += l * l;
            count += 1.0f;
        }
    if (!(count > 1.0f)) return 0.0f;
    const float mean = sum / count;
    return larger(squares / count - mean * mean, 0.0f);
}

namespace portable {
#include "cuda/VarianceGuidedFilterRows.inl"
}  // namespace portable

PYRELLE_AVX2_CODE_BEGIN
namespace avx2 {
#include "cuda/VarianceGuidedFilterRows.inl"
}  // namespace avx2
PYRELLE_AVX2_CODE_END

}  // namespace

void varianceFilterGuideTexel(int hx, int hy) {
    const Grid grid = tracedGrid();
    if (hx >= grid.columns || hy >= grid.rows) return;
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    const size_t index = indexOf(grid, hx, hy);
    const TemporalHistoryTexel& h = gd_temporalHistoryCurrent[index];
    const bool lit = h.length > 0.0f;
    for (int c = 0; c < 3; ++c) {
        p.normal[c][index] = lit ? signedByteToUnit(h.normalBytes, c) : 0.0f;
        p.position[c][index] = lit ? h.position[c] : 0.0f;
    }
    p.inverseFootprint[index] = lit ? 1.0f / std::fmax(h.distance * kTexelFootprintOfDistance, 1.0e-4f) : 0.0f;
}

void varianceFilterInputTexel(int hx, int hy) {
    const Grid grid = tracedGrid();
    if (hx >= grid.columns || hy >= grid.rows) return;
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    const size_t index = indexOf(grid, hx, hy);
    const TemporalHistoryTexel& h = gd_temporalHistoryCurrent[index];
    float* const* light = p.light[0];
    const float luminance = indirectLuminance(h.colour[0], h.colour[1], h.colour[2]);
    for (int c = 0; c < 3; ++c) light[c][index] = h.colour[c];
    light[kLuminance][index] = luminance;
    float variance = 0.0f;
    if (p.inverseFootprint[index] > 0.0f) {
        variance = h.length >= kMomentsLength ? larger(h.luminanceMoment2 - luminance * luminance, 0.0f) / h.length
                                              : kYoungVarianceScale / h.length * neighbourVariance(grid, hx, hy);
    }
    light[kVariance][index] = variance;
}

void varianceFilterIterateRun(int iteration, int run, int hy) {
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2)
        avx2::iterateRun(iteration, run, hy);
    else
        portable::iterateRun(iteration, run, hy);
}

cudaError launchVarianceGuidedFilterKernel(int width, int height) {
    const unsigned columns = unsigned(tracedColumns(width)), rows = unsigned(tracedRows(height));
    const dim3 block(16, 8, 1);
    const dim3 grid((columns + 15) / 16, (rows + 7) / 8, 1);
    cudaError status =
        launch(grid, block, [](const ThreadContext& t) { varianceFilterGuideTexel(t.globalX(), t.globalY()); });
    if (status == cudaSuccess)
        status = launch(grid, block,
                        [](const ThreadContext& t) { varianceFilterInputTexel(t.globalX(), t.globalY()); });
    // One thread per run of a row; eight rows a block.
    const dim3 runBlock(1, 8, 1);
    const dim3 runGrid((columns + unsigned(kRunLength) - 1) / unsigned(kRunLength), (rows + 7) / 8, 1);
    for (int iteration = 0; iteration < kIterations && status == cudaSuccess; ++iteration)
        status = launch(runGrid, runBlock, [iteration](const ThreadContext& t) {
            varianceFilterIterateRun(iteration, t.globalX(), t.globalY());
        });
    return status;
}
