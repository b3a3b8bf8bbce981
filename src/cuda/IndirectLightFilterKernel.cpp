#include "cuda/IndirectLightFilterKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cuda/CommonDefs.h"
#include "device/Avx2Code.h"
#include "device/KernelInstructionSet.h"

using namespace device;

namespace {

// A block's outputs are 8 columns × 32 rows of half-resolution texels; with a
// border of 4 on every side its tile is 16 × 40 texels.
constexpr int kBlockColumns = 8;
constexpr int kBlockRows = 32;
constexpr int kRadius = 4;
constexpr int kTileColumns = kBlockColumns + 2 * kRadius;
constexpr int kTileRows = kBlockRows + 2 * kRadius;

// The block's tile, staged row by row and decoded once: normals as signed
// bytes / 127, depths in scene units, colours in byte units. Neighbouring
// centres read their samples side by side, as lanes.
struct RowTile {
    alignas(32) float normalX[kTileRows][kTileColumns];
    alignas(32) float normalY[kTileRows][kTileColumns];
    alignas(32) float normalZ[kTileRows][kTileColumns];
    alignas(32) float depth[kTileRows][kTileColumns];
    alignas(32) float red[kTileRows][kTileColumns];
    alignas(32) float green[kTileRows][kTileColumns];
    alignas(32) float blue[kTileRows][kTileColumns];
    alignas(32) RayCastTexel texel[kTileRows][kTileColumns];
};
static_assert(kTileColumns % 8 == 0 && kBlockColumns % 8 == 0, "tile and block rows are whole groups of eight");

RayCastTexel fetchSource(int column, int row, int halfWidth, int halfHeight) {
    if (column < 0 || row < 0 || column >= halfWidth || row >= halfHeight) return kOutsideRayCastTexel;
    return tex2D(gt_rayCastResults, float(column) + 0.5f, float(row) + 0.5f);
}

RayCastTexel* texelAt(RayCastTexel* buffer, int x, int y) {
    // Both buffers are addressed with the second buffer's pitch: they are made
    // with the same row width.
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) +
                                           gd_rayCastResults2_pitch * uint64_t(y)) +
           x;
}

// The filter one texel at a time, at the build's baseline.
namespace portable {
#include "device/LanesOfOne.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/IndirectLightFilterKernel.inl"
}  // namespace portable

}  // namespace

// The filter eight texels at a time, run only where the processor has AVX2.
PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {
#include "device/LanesOfEight.inl"
#include "cuda/TexelDecoding.inl"
#include "cuda/IndirectLightFilterKernel.inl"
}  // namespace avx2
}  // namespace
PYRELLE_AVX2_CODE_END

cudaError launchIndirectLightFilterKernel(int pass, int width, int height) {
    // One thread per block of 8 x 32 output texels.
    dim3 grid((unsigned(width / 2) + kBlockColumns - 1) / kBlockColumns,
              (unsigned(height / 2) + kBlockRows - 1) / kBlockRows, 1);
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2) {
        auto filter = [pass](const ThreadContext& t, RowTile& tile) { avx2::filterBlock(pass, t, tile); };
        return launch<RowTile>(grid, dim3(1, 1, 1), filter);
    }
    auto filter = [pass](const ThreadContext& t, RowTile& tile) { portable::filterBlock(pass, t, tile); };
    return launch<RowTile>(grid, dim3(1, 1, 1), filter);
}
