#include "cuda/IndirectLightFilterKernel.h"

#include "cuda/CommonDefs.h"

using namespace device;

namespace {

// A block's outputs are 8 columns × 32 rows of half-resolution texels; with a
// border of 4 on every side its tile is 16 × 40 texels.
constexpr int kBlockColumns = 8;
constexpr int kBlockRows = 32;
constexpr int kRadius = 4;
constexpr int kTileColumns = kBlockColumns + 2 * kRadius;
constexpr int kTileRows = kBlockRows + 2 * kRadius;
constexpr float kDepthUnit = 100.0f / 65536.0f;

constexpr uint32_t kColourBytesOfWord0 = 0xFF000000u;
constexpr uint32_t kColourBytesOfWord1 = 0x0000FFFFu;

// The block's tile, staged column by column and decoded once: normals as
// signed bytes / 127, depths in scene units, colours in byte units.
struct Tile {
    float normalX[kTileColumns][kTileRows];
    float normalY[kTileColumns][kTileRows];
    float normalZ[kTileColumns][kTileRows];
    float depth[kTileColumns][kTileRows];
    float red[kTileColumns][kTileRows];
    float green[kTileColumns][kTileRows];
    float blue[kTileColumns][kTileRows];
    RayCastTexel texel[kTileColumns][kTileRows];
};

RayCastTexel fetchSource(int column, int row, int halfWidth, int halfHeight) {
    if (column < 0 || row < 0 || column >= halfWidth || row >= halfHeight) return kOutsideRayCastTexel;
    return tex2D(gt_rayCastResults, float(column) + 0.5f, float(row) + 0.5f);
}

void stageTexel(Tile& tile, int c, int r, const RayCastTexel& texel) {
    tile.texel[c][r] = texel;
    tile.normalX[c][r] = signedByteToUnit(texel.x, 0);
    tile.normalY[c][r] = signedByteToUnit(texel.x, 1);
    tile.normalZ[c][r] = signedByteToUnit(texel.x, 2);
    tile.depth[c][r] = float(texel.y >> 16) * kDepthUnit;
    tile.red[c][r] = float(texel.x >> 24);
    tile.green[c][r] = float(texel.y & 0xFFu);
    tile.blue[c][r] = float((texel.y >> 8) & 0xFFu);
}

// Step 1: the 16 threads of the first two rows each stage one tile column.
void loadTileColumn(const ThreadContext& t, Tile& tile) {
    if (t.threadIdx.y > 1) return;
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int c = kBlockColumns * int(t.threadIdx.y) + int(t.threadIdx.x);
    const int column = kBlockColumns * int(t.blockIdx.x) + c - kRadius;
    const int firstRow = kBlockRows * int(t.blockIdx.y) - kRadius;
    for (int r = 0; r < kTileRows; ++r) stageTexel(tile, c, r, fetchSource(column, firstRow + r, halfWidth, halfHeight));
}

// Weighted colour sums of one output texel over its 9 × 9 window.
struct WindowSum {
    float weight = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
};

// Sums the window whose centre is tile texel (c, r): every texel S weighs
// max(0, (N_C · N_S) × max(0, 1 − |d_S − d_C|)), with no spatial falloff.
WindowSum sumWindow(const Tile& tile, int c, int r) {
    const float nx = tile.normalX[c][r], ny = tile.normalY[c][r], nz = tile.normalZ[c][r];
    const float d = tile.depth[c][r];
    WindowSum sum;
    for (int column = c - kRadius; column <= c + kRadius; ++column) {
        float weight = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
        for (int row = r - kRadius; row <= r + kRadius; ++row) {
            const float facing = nx * tile.normalX[column][row] + ny * tile.normalY[column][row] +
                                 nz * tile.normalZ[column][row];
            const float closeness = std::fmax(0.0f, 1.0f - std::fabs(tile.depth[column][row] - d));
            const float w = std::fmax(0.0f, facing * closeness);
            weight += w;
            red += w * tile.red[column][row];
            green += w * tile.green[column][row];
            blue += w * tile.blue[column][row];
        }
        sum.weight += weight;
        sum.red += red;
        sum.green += green;
        sum.blue += blue;
    }
    return sum;
}

uint32_t colourByte(float byteUnits) {
    return uint32_t(byteUnits > 0.0f ? (byteUnits < 255.0f ? byteUnits : 255.0f) : 0.0f);
}

// The filtered colour bytes of a window in the texel's colour positions. A
// window that weighs nothing (a zero normal at its centre) is black.
RayCastTexel filteredColour(const WindowSum& sum) {
    if (!(sum.weight > 0.0f)) return RayCastTexel{0u, 0u};
    const float inverse = 1.0f / sum.weight;
    return RayCastTexel{colourByte(sum.red * inverse) << 24,
                        colourByte(sum.green * inverse) | (colourByte(sum.blue * inverse) << 8)};
}

void writeColour(RayCastTexel* target, const RayCastTexel& colour) {
    target->x = (target->x & ~kColourBytesOfWord0) | colour.x;
    target->y = (target->y & ~kColourBytesOfWord1) | colour.y;
}

RayCastTexel* texelAt(RayCastTexel* buffer, int x, int y) {
    // Both buffers are addressed with the second buffer's pitch: they are made
    // with the same row width.
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) +
                                           gd_rayCastResults2_pitch * uint64_t(y)) + x;
}

// Steps 3 to 7 for the thread's two vertically adjacent output texels.
void filterTwoTexels(int pass, const ThreadContext& t, const Tile& tile) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int x = t.globalX();
    const int y0 = kBlockRows * int(t.blockIdx.y) + 2 * int(t.threadIdx.y);
    if (x >= halfWidth) return;
    const int c = int(t.threadIdx.x) + kRadius;
    for (int j = 0; j < 2 && y0 + j < halfHeight; ++j) {
        const int r = 2 * int(t.threadIdx.y) + j + kRadius;
        const RayCastTexel colour = filteredColour(sumWindow(tile, c, r));
        if (pass == 0) {
            // Whole texels first, then the filtered colour over them. (Pass 1
            // would copy back the very bytes it reads, so it skips the copy.)
            RayCastTexel* target = texelAt(gd_rayCastResults2, x, y0 + j);
            *target = tile.texel[c][r];
            writeColour(target, colour);
        } else {
            writeColour(texelAt(gd_rayCastResults1, x, y0 + j), colour);
        }
    }
}

}  // namespace

cudaError launchIndirectLightFilterKernel(int pass, int width, int height) {
    dim3 block(kBlockColumns, kBlockRows / 2, 1);
    dim3 grid((unsigned(width / 2) + kBlockColumns - 1) / kBlockColumns,
              (unsigned(height / 2) + kBlockRows - 1) / kBlockRows, 1);
    auto filter = [pass](const ThreadContext& t, Tile& tile) { filterTwoTexels(pass, t, tile); };
    return launch<Tile>(grid, block, loadTileColumn, filter);
}
