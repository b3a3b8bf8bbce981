// The filter's block, written once over a lane type (device/LanesOfOne.inl or
// LanesOfEight.inl): IndirectLightFilterKernel.cpp includes this file once per
// instruction set, each time in a namespace of its own after its lane type and
// the texel decoders. One thread runs a whole block: it stages the tile, then
// filters its 32 rows, kLanes neighbouring texels of a row at a time.
//
// Each lane sums its window column by column, each column from the top down
// into the column's own sums, which are added to the window's after it, and
// rounds every product and sum on its own: all widths make the same bytes.

// Decodes the kLanes staged texels of tile row r from column c on.
inline void decodeTexels(RowTile& tile, int r, int c) {
    Words first, second;
    loadTexelWords(&tile.texel[r][c], &first, &second);
    storeFloats(&tile.normalX[r][c], rayCastNormal(first, 0));
    storeFloats(&tile.normalY[r][c], rayCastNormal(first, 1));
    storeFloats(&tile.normalZ[r][c], rayCastNormal(first, 2));
    storeFloats(&tile.depth[r][c], rayCastDepth(second));
    storeFloats(&tile.red[r][c], toFloat(rayCastRed(first)));
    storeFloats(&tile.green[r][c], toFloat(rayCastGreen(second)));
    storeFloats(&tile.blue[r][c], toFloat(rayCastBlue(second)));
}

// Step 1: stages the block's tile. Rows wholly inside the source are copied from
// its memory, the others texel by texel through the texture.
void loadTile(const ThreadContext& t, RowTile& tile) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const TextureBinding& bound = gt_rayCastResults.bound;
    const int firstColumn = kBlockColumns * int(t.blockIdx.x) - kRadius;
    const int firstRow = kBlockRows * int(t.blockIdx.y) - kRadius;
    const bool columnsInside = firstColumn >= 0 && firstColumn + kTileColumns <= std::min(halfWidth, bound.width);
    for (int r = 0; r < kTileRows; ++r) {
        const int row = firstRow + r;
        if (columnsInside && row >= 0 && row < halfHeight && row < bound.height) {
            std::memcpy(tile.texel[r],
                        bound.base + row * bound.pitch + firstColumn * ptrdiff_t(sizeof(RayCastTexel)),
                        sizeof(tile.texel[r]));
        } else {
            for (int c = 0; c < kTileColumns; ++c)
                tile.texel[r][c] = fetchSource(firstColumn + c, row, halfWidth, halfHeight);
        }
        for (int c = 0; c < kTileColumns; c += kLanes) decodeTexels(tile, r, c);
    }
}

struct Sums {
    Float weight, red, green, blue;
};

inline Sums operator+(const Sums& a, const Sums& b) {
    return {a.weight + b.weight, a.red + b.red, a.green + b.green, a.blue + b.blue};
}

// The 9 x 9 window sums of the kLanes centres in tile row r from column c on:
// every sample S weighs max(0, (N_C · N_S) × max(0, 1 − |d_S − d_C|)), with no
// spatial falloff.
Sums sumWindows(const RowTile& tile, int r, int c) {
    const Float nx = loadFloats(&tile.normalX[r][c]), ny = loadFloats(&tile.normalY[r][c]),
                nz = loadFloats(&tile.normalZ[r][c]), d = loadFloats(&tile.depth[r][c]);
    const Float zero = splatFloat(0.0f), one = splatFloat(1.0f);
    Sums sum = {zero, zero, zero, zero};
    for (int column = c - kRadius; column <= c + kRadius; ++column) {
        Sums part = {zero, zero, zero, zero};
        // A row at a time: unrolled, the loop holds nine rows' weights at once
        // and spills them.
#pragma GCC unroll 1
        for (int row = r - kRadius; row <= r + kRadius; ++row) {
            const Float facing = nx * loadFloats(&tile.normalX[row][column]) +
                                 ny * loadFloats(&tile.normalY[row][column]) +
                                 nz * loadFloats(&tile.normalZ[row][column]);
            const Float closeness = maxOf(one - absOf(loadFloats(&tile.depth[row][column]) - d), zero);
            const Float w = maxOf(facing * closeness, zero);
            part.weight = part.weight + w;
            part.red = part.red + w * loadFloats(&tile.red[row][column]);
            part.green = part.green + w * loadFloats(&tile.green[row][column]);
            part.blue = part.blue + w * loadFloats(&tile.blue[row][column]);
        }
        sum = sum + part;
    }
    return sum;
}

// Step 6: a colour sum times the inverse weight, clamped to [0, 255] and
// truncated; where the window weighs nothing the inverse is 0, so it is black.
inline Words colourBytes(Float sum, Float inverse) {
    return asWords(truncateToInt(maxOf(minOf(splatFloat(255.0f), sum * inverse), splatFloat(0.0f))));
}

// Steps 3 to 7 for the block: texels outside the half-resolution image are not
// written. Pass 0 copies each centre texel to the second buffer and puts its
// filtered colour over it; any other pass writes only the colour bytes of the
// first buffer, whose normal and depth stay as the ray tracer wrote them.
void filterBlock(int pass, const ThreadContext& t, RowTile& tile) {
    loadTile(t, tile);
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int x0 = kBlockColumns * int(t.blockIdx.x), y0 = kBlockRows * int(t.blockIdx.y);
    const int columns = std::min(kBlockColumns, halfWidth - x0);
    const Words keptOfFirst = splatWords(~texel::kColourBitsOfWord0),
                keptOfSecond = splatWords(~texel::kColourBitsOfWord1);
    for (int j = 0; j < kBlockRows && y0 + j < halfHeight; ++j) {
        const int r = j + kRadius;
        RayCastTexel* target = texelAt(pass == 0 ? gd_rayCastResults2 : gd_rayCastResults1, x0, y0 + j);
        const RayCastTexel* kept = pass == 0 ? &tile.texel[r][kRadius] : target;
        for (int x = 0; x < columns; x += kLanes) {
            const Sums sum = sumWindows(tile, r, kRadius + x);
            const Float inverse = orZero(sum.weight > splatFloat(0.0f), splatFloat(1.0f) / sum.weight);
            const Words colourOfFirst = colourBytes(sum.red, inverse) << 24;
            const Words colourOfSecond = colourBytes(sum.green, inverse) | colourBytes(sum.blue, inverse) << 8;
            if (x + kLanes <= columns) {
                Words first, second;
                loadTexelWords(kept + x, &first, &second);
                storeTexelWords(target + x, (first & keptOfFirst) | colourOfFirst,
                                (second & keptOfSecond) | colourOfSecond);
                continue;
            }
            // The last columns of a block cut by the image's edge: only those
            // inside are read and written.
            uint32_t firstWords[kLanes], secondWords[kLanes];
            storeWords(firstWords, colourOfFirst);
            storeWords(secondWords, colourOfSecond);
            for (int lane = 0; x + lane < columns; ++lane)
                target[x + lane] = texel::withColourOf(kept[x + lane], {firstWords[lane], secondWords[lane]});
        }
    }
}
