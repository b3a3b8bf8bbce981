#include "cuda/IndirectLightFilterKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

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
    tile.normalX[c][r] = texel::rayCastNormal(texel.x, 0);
    tile.normalY[c][r] = texel::rayCastNormal(texel.x, 1);
    tile.normalZ[c][r] = texel::rayCastNormal(texel.x, 2);
    tile.depth[c][r] = texel::rayCastDepth(texel.y);
    tile.red[c][r] = texel::toFloat(texel::rayCastRed(texel.x));
    tile.green[c][r] = texel::toFloat(texel::rayCastGreen(texel.y));
    tile.blue[c][r] = texel::toFloat(texel::rayCastBlue(texel.y));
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

void writeColour(RayCastTexel* target, const RayCastTexel& colour) { *target = texel::withColourOf(*target, colour); }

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

// ---- A block at once, eight texels of a row per step (AVX2) ----------------------------
//
// The same tile and window, stored row by row so that eight neighbouring
// centres read their samples with one load per channel. One thread runs the
// whole block: it stages the tile, then filters its 32 rows of 8 texels. Each
// lane does sumWindow's operations in sumWindow's order (column by column of
// the window, each column's sums from the top down, added to the window's
// sums after it) and rounds each of them on its own, as the scalar form does,
// so it makes the same bytes.

// The tile row by row; decoded channels as in Tile.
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
static_assert(kTileColumns == 16 && kBlockColumns == 8, "a tile row is two vectors, a block row one");

}  // namespace

PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {

inline __m256 splat(float v) { return _mm256_set1_ps(v); }

inline __m256i signedByte(__m256i word, int byte) { return _mm256_srai_epi32(_mm256_slli_epi32(word, 24 - 8 * byte), 24); }

// Decodes eight staged texels (tile row r, columns c ... c + 7), given as their
// words in memory order (a: texels c ... c + 3, b: c + 4 ... c + 7), into the channels.
void decodeEight(RowTile& tile, int r, int c, __m256 a, __m256 b) {
    // The texels' first and second words, each in texel order.
    const __m256i w0 = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                                _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i w1 = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                                _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 unit = splat(1.0f / 127.0f);
    _mm256_store_ps(&tile.normalX[r][c], _mm256_mul_ps(_mm256_cvtepi32_ps(signedByte(w0, 0)), unit));
    _mm256_store_ps(&tile.normalY[r][c], _mm256_mul_ps(_mm256_cvtepi32_ps(signedByte(w0, 1)), unit));
    _mm256_store_ps(&tile.normalZ[r][c], _mm256_mul_ps(_mm256_cvtepi32_ps(signedByte(w0, 2)), unit));
    _mm256_store_ps(&tile.depth[r][c], _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w1, 16)), splat(texel::kDepthUnit)));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    _mm256_store_ps(&tile.red[r][c], _mm256_cvtepi32_ps(_mm256_srli_epi32(w0, 24)));
    _mm256_store_ps(&tile.green[r][c], _mm256_cvtepi32_ps(_mm256_and_si256(w1, byteMask)));
    _mm256_store_ps(&tile.blue[r][c], _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w1, 8), byteMask)));
}

// Stages the block's tile: rows wholly inside the source are copied from its
// memory, the others texel by texel through the texture.
void loadTile(const ThreadContext& t, RowTile& tile) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const TextureBinding& bound = gt_rayCastResults.bound;
    const int firstColumn = kBlockColumns * int(t.blockIdx.x) - kRadius;
    const int firstRow = kBlockRows * int(t.blockIdx.y) - kRadius;
    const bool columnsInside = firstColumn >= 0 && firstColumn + kTileColumns <= std::min(halfWidth, bound.width);
    for (int r = 0; r < kTileRows; ++r) {
        const int row = firstRow + r;
        float* staged = reinterpret_cast<float*>(tile.texel[r]);
        __m256 words[4];  // the row's 16 texels, 4 to a vector
        if (columnsInside && row >= 0 && row < halfHeight && row < bound.height) {
            const float* source =
                reinterpret_cast<const float*>(bound.base + row * bound.pitch + firstColumn * ptrdiff_t(sizeof(RayCastTexel)));
            for (int i = 0; i < 4; ++i) {
                words[i] = _mm256_loadu_ps(source + 8 * i);
                _mm256_store_ps(staged + 8 * i, words[i]);
            }
        } else {
            for (int c = 0; c < kTileColumns; ++c)
                tile.texel[r][c] = fetchSource(firstColumn + c, row, halfWidth, halfHeight);
            for (int i = 0; i < 4; ++i) words[i] = _mm256_load_ps(staged + 8 * i);
        }
        decodeEight(tile, r, 0, words[0], words[1]);
        decodeEight(tile, r, 8, words[2], words[3]);
    }
}

struct Sums {
    __m256 weight, red, green, blue;
};

inline Sums operator+(const Sums& a, const Sums& b) {
    return {_mm256_add_ps(a.weight, b.weight), _mm256_add_ps(a.red, b.red), _mm256_add_ps(a.green, b.green),
            _mm256_add_ps(a.blue, b.blue)};
}

// The 9 x 9 window sums of the eight centres in tile row r, columns 4 ... 11:
// lane i is sumWindow of the centre in column 4 + i, and the loads from tile
// column k give it the samples of its window's column (4 + i) + (k - 4).
Sums sumWindows(const RowTile& tile, int r) {
    const __m256 nx = _mm256_loadu_ps(&tile.normalX[r][kRadius]), ny = _mm256_loadu_ps(&tile.normalY[r][kRadius]),
                 nz = _mm256_loadu_ps(&tile.normalZ[r][kRadius]), d = _mm256_loadu_ps(&tile.depth[r][kRadius]);
    const __m256 zero = _mm256_setzero_ps(), one = splat(1.0f), magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    Sums sum = {zero, zero, zero, zero};
    for (int column = 0; column <= 2 * kRadius; ++column) {
        Sums part = {zero, zero, zero, zero};
        // A row at a time: unrolled, the loop holds nine rows' weights at once
        // and spills them.
#pragma GCC unroll 1
        for (int row = r - kRadius; row <= r + kRadius; ++row) {
            // (nx X + ny Y) + nz Z, each product and sum rounded.
            const __m256 facing = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(nx, _mm256_loadu_ps(&tile.normalX[row][column])),
                              _mm256_mul_ps(ny, _mm256_loadu_ps(&tile.normalY[row][column]))),
                _mm256_mul_ps(nz, _mm256_loadu_ps(&tile.normalZ[row][column])));
            const __m256 apart = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(&tile.depth[row][column]), d), magnitude);
            // max(x, 0) is fmax(0, x) for every x these make (never NaN), up to
            // the sign of a zero, which changes no sum: the sums start at +0.
            const __m256 closeness = _mm256_max_ps(_mm256_sub_ps(one, apart), zero);
            const __m256 w = _mm256_max_ps(_mm256_mul_ps(facing, closeness), zero);
            part.weight = _mm256_add_ps(part.weight, w);
            part.red = _mm256_add_ps(part.red, _mm256_mul_ps(w, _mm256_loadu_ps(&tile.red[row][column])));
            part.green = _mm256_add_ps(part.green, _mm256_mul_ps(w, _mm256_loadu_ps(&tile.green[row][column])));
            part.blue = _mm256_add_ps(part.blue, _mm256_mul_ps(w, _mm256_loadu_ps(&tile.blue[row][column])));
        }
        sum = sum + part;
    }
    return sum;
}

// Colour bytes of each lane: sum / weight clamped to [0, 255] and truncated;
// a window that weighs nothing is black.
inline __m256i colourBytes(__m256 sum, __m256 inverse) {
    __m256 byteUnits = _mm256_max_ps(_mm256_min_ps(splat(255.0f), _mm256_mul_ps(sum, inverse)), _mm256_setzero_ps());
    return _mm256_cvttps_epi32(byteUnits);
}

void filterBlock(int pass, const ThreadContext& t, RowTile& tile) {
    loadTile(t, tile);
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int x0 = kBlockColumns * int(t.blockIdx.x), y0 = kBlockRows * int(t.blockIdx.y);
    const int columns = std::min(kBlockColumns, halfWidth - x0);
    for (int j = 0; j < kBlockRows && y0 + j < halfHeight; ++j) {
        const int r = j + kRadius;
        const Sums sum = sumWindows(tile, r);
        const __m256 weighed = _mm256_cmp_ps(sum.weight, _mm256_setzero_ps(), _CMP_GT_OQ);
        const __m256 inverse = _mm256_and_ps(weighed, _mm256_div_ps(splat(1.0f), sum.weight));
        const __m256i colour0 = _mm256_slli_epi32(colourBytes(sum.red, inverse), 24);
        const __m256i colour1 = _mm256_or_si256(colourBytes(sum.green, inverse),
                                                _mm256_slli_epi32(colourBytes(sum.blue, inverse), 8));
        if (columns == kBlockColumns) {
            // The eight texels at once: the colours' words paired as texels, the
            // texels' other bytes kept (pass 0: the tile's, pass 1: the target's).
            const __m256i low = _mm256_unpacklo_epi32(colour0, colour1), high = _mm256_unpackhi_epi32(colour0, colour1);
            const __m256i colours[2] = {_mm256_permute2x128_si256(low, high, 0x20),
                                        _mm256_permute2x128_si256(low, high, 0x31)};
            const __m256i kept = _mm256_set1_epi64x(int64_t((uint64_t(~texel::kColourBitsOfWord1) << 32) | ~texel::kColourBitsOfWord0));
            RayCastTexel* target = texelAt(pass == 0 ? gd_rayCastResults2 : gd_rayCastResults1, x0, y0 + j);
            const RayCastTexel* kept0 = pass == 0 ? &tile.texel[r][kRadius] : target;
            for (int half = 0; half < 2; ++half) {
                __m256i* at = reinterpret_cast<__m256i*>(target + 4 * half);
                const __m256i texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept0 + 4 * half));
                _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(texels, kept), colours[half]));
            }
            continue;
        }
        alignas(32) uint32_t word0[8], word1[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(word0), colour0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(word1), colour1);
        for (int lane = 0; lane < columns; ++lane) {
            const RayCastTexel colour{word0[lane], word1[lane]};
            if (pass == 0) {
                RayCastTexel* target = texelAt(gd_rayCastResults2, x0 + lane, y0 + j);
                *target = tile.texel[r][lane + kRadius];
                writeColour(target, colour);
            } else {
                writeColour(texelAt(gd_rayCastResults1, x0 + lane, y0 + j), colour);
            }
        }
    }
}

}  // namespace avx2
}  // namespace
PYRELLE_AVX2_CODE_END

cudaError launchIndirectLightFilterKernel(int pass, int width, int height) {
    dim3 grid((unsigned(width / 2) + kBlockColumns - 1) / kBlockColumns,
              (unsigned(height / 2) + kBlockRows - 1) / kBlockRows, 1);
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2) {
        auto filter = [pass](const ThreadContext& t, RowTile& tile) { avx2::filterBlock(pass, t, tile); };
        return launch<RowTile>(grid, dim3(1, 1, 1), filter);
    }
    dim3 block(kBlockColumns, kBlockRows / 2, 1);
    auto filter = [pass](const ThreadContext& t, Tile& tile) { filterTwoTexels(pass, t, tile); };
    return launch<Tile>(grid, block, loadTileColumn, filter);
}
