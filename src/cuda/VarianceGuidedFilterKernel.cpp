/*
 * Lays out the planes of the variance-guided filter and drives its launches. The row code of
 * VarianceGuidedFilterRows.inl is compiled twice, in separate namespaces: once over the lanes of
 * one and once over the lanes of eight inside the AVX2 region. The two run functions choose
 * between the builds at each call by activeKernelInstructionSet. The host must set
 * g_varianceFilterPlanes before a launch, since planeIndex takes the stride from it.
 */
#include "cuda/VarianceGuidedFilterKernel.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "cuda/CommonDefs.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "device/Avx2Code.h"
#include "device/FastMath.h"
#include "device/KernelInstructionSet.h"

using namespace device;

VarianceFilterPlanes g_varianceFilterPlanes;

namespace {

using namespace variance_filter;

struct Grid {
    int columns, rows;
};
Grid tracedGrid() { return {tracedColumns(g_uniforms->width), tracedRows(g_uniforms->height)}; }

// A texel's index in the planes (rows of the planes' stride).
size_t planeIndex(int y, int x) { return size_t(y) * size_t(g_varianceFilterPlanes.stride) + size_t(x); }

namespace portable {
#include "device/LanesOfOne.inl"
#include "cuda/VarianceGuidedFilterRows.inl"
}  // namespace portable

}  // namespace

PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {
#include "device/LanesOfEight.inl"
#include "cuda/VarianceGuidedFilterRows.inl"
}  // namespace avx2
}  // namespace
PYRELLE_AVX2_CODE_END

int varianceFilterRowStride(int columns) { return kRowMargin + (columns + 7) / 8 * 8 + kRowMargin; }

size_t varianceFilterPlaneFloats(int columns, int rows) {
    return size_t(varianceFilterRowStride(columns)) * size_t(rows);
}

// The buffer holds the seven guide planes first, then five planes for each light set: luminance
// (3) of set 1 is plane 7 + 5 * 1 + 3 = 15. The buffer stays the caller's; the result only points
// into it.
VarianceFilterPlanes varianceFilterPlanesIn(float* buffer, int columns, int rows) {
    VarianceFilterPlanes planes;
    planes.stride = varianceFilterRowStride(columns);
    float** next[kVarianceFilterPlaneCount] = {&planes.normal[0],       &planes.normal[1],   &planes.normal[2],
                                               &planes.position[0],     &planes.position[1], &planes.position[2],
                                               &planes.inverseFootprint};
    for (int set = 0; set < kVarianceFilterLightSets; ++set)
        for (int plane = 0; plane < 5; ++plane) next[7 + 5 * set + plane] = &planes.light[set][plane];
    const size_t planeFloats = varianceFilterPlaneFloats(columns, rows);
    // Each pointer skips the left margin, so x = 0 is the first traced texel and x = -kRowMargin
    // is still inside the plane.
    for (int plane = 0; plane < kVarianceFilterPlaneCount; ++plane)
        *next[plane] = buffer + size_t(plane) * planeFloats + size_t(kRowMargin);
    return planes;
}

void varianceFilterYoungVarianceRun(int run, int hy) {
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2)
        avx2::youngVarianceRun(run, hy);
    else
        portable::youngVarianceRun(run, hy);
}

void varianceFilterIterateRun(int iteration, int run, int hy) {
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2)
        avx2::iterateRun(iteration, run, hy);
    else
        portable::iterateRun(iteration, run, hy);
}

cudaError launchVarianceGuidedFilterKernel(int width, int height) {
    const unsigned columns = unsigned(tracedColumns(width)), rows = unsigned(tracedRows(height));
    // One thread per run of a row; eight rows a block.
    const dim3 runBlock(1, 8, 1);
    // Both counts round up: 641 columns take 11 runs of 64, and 361 rows take 46 blocks of eight,
    // which reach to row 367, past the grid.
    const dim3 runGrid((columns + unsigned(kRunLength) - 1) / unsigned(kRunLength), (rows + 7) / 8, 1);
    cudaError status = launch(runGrid, runBlock, [](const ThreadContext& t) {
        varianceFilterYoungVarianceRun(t.globalX(), t.globalY());
    });
    // The iterations run in order because each reads the light set the one before wrote: sets 0 to
    // 1, 1 to 2, 2 to 1, then 1 to 2. A failed launch ends the loop and its status is returned.
    for (int iteration = 0; iteration < kIterations && status == cudaSuccess; ++iteration)
        status = launch(runGrid, runBlock, [iteration](const ThreadContext& t) {
            varianceFilterIterateRun(iteration, t.globalX(), t.globalY());
        });
    return status;
}
