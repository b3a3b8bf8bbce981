// The variance-guided filter's row loops, written over a lane type and
// included twice by VarianceGuidedFilterKernel.cpp: with LanesOfOne.inl at the
// build's baseline and with LanesOfEight.inl inside its AVX2 region, each time
// in a namespace of its own. A group of kLanes neighbouring texels of a row is
// filtered at once, tap after tap, its sums kept in registers; each lane does
// the same operations in the same order, so both give the same bytes. Nothing
// here may call a function template of a standard header: an instance made
// inside the AVX2 region could be linked for callers outside it.

// Taps weigh nothing below this: the tail of the exponential and of the
// cosine's power would otherwise reach denormal numbers, whose arithmetic
// costs the processor a hundred times more.
constexpr float kNegligibleWeight = 1.0e-8f;
constexpr float kNegligibleExponent = 18.4f;  // e^-18.4 = 1e-8
constexpr float kNegligibleCosine = 0.75f;    // 0.75^64 = 1e-8

// The 3 x 3 pattern's weights: (1/4, 1/2, 1/4) along each axis.
constexpr float kTapWeight[3] = {0.25f, 0.5f, 0.25f};

static_assert(kRowMargin % kLanes == 0, "groups of lanes start at whole groups");

inline int smaller(int a, int b) { return a < b ? a : b; }

// e^-x for 0 <= x <= kNegligibleExponent; relative error below 2e-4, far
// below what an edge-stopping weight needs.
inline Float expOfNegative(Float x) {
    const Float t = minOf(x, splatFloat(kNegligibleExponent)) * 1.44269504f;
    const Int whole = truncateToInt(t);
    const Float f = t - toFloat(whole);
    const Float twoToMinusF =
        f * (f * (f * (f * (splatFloat(0.00961813f) - f * 0.00133336f) + -0.0555041f) + 0.240227f) + -0.693147f) +
        1.0f;
    return twoToMinusF * asFloat((splatWords(127u) - asWords(whole)) << 23);
}

inline Float powerOfCosine(Float cosine) {
    Float w = orZero(cosine > splatFloat(kNegligibleCosine), cosine);
    for (int i = 0; i < kNormalPowerSquarings; ++i) w = w * w;
    return w;
}

// One over the luminance tolerance: a few standard deviations of the noise.
inline Float inverseToleranceOf(Float variance) {
    return splatFloat(1.0f) / (sqrtOf(variance) * kLuminanceSigma + 1.0e-4f);
}

// The luminance tolerance of the group at plane offset `at` (row hy). The
// first pass blurs the input's variance over the 3 x 3 neighbours with light
// (one texel's own estimate is itself noisy); later passes take the variance
// the filter carried, already smoothed (blurring it again there cost a tenth
// of the filter's time and changed no score by more than 0.005).
inline Float groupInverseTolerance(const Grid& grid, const float* variance, size_t at, int hy, bool blur) {
    if (!blur) return inverseToleranceOf(loadFloats(variance + at));
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    Float sum = splatFloat(0.0f), weight = splatFloat(0.0f);
    for (int dy = -1; dy <= 1; ++dy) {
        if (hy + dy < 0 || hy + dy >= grid.rows) continue;
        const ptrdiff_t row = ptrdiff_t(dy) * ptrdiff_t(p.stride);
        for (int dx = -1; dx <= 1; ++dx) {
            const size_t t = size_t(ptrdiff_t(at) + row + dx);
            const Float w = orZero(loadFloats(p.inverseFootprint + t) > splatFloat(0.0f),
                                   splatFloat(kTapWeight[dx + 1] * kTapWeight[dy + 1]));
            sum = sum + w * loadFloats(variance + t);
            weight = weight + w;
        }
    }
    const Mask some = weight > splatFloat(0.0f);
    return inverseToleranceOf(orZero(some, sum / select(some, weight, splatFloat(1.0f))));
}

// The filtered light of one group of texels: the 3 x 3 taps `step` texels
// apart, each weighed by how well its normal, its plane and its luminance
// agree with the centre's. Taps in a row's margins or on texels without light
// have normal 0, so they weigh nothing.
// The last iteration's luminance and variance go nowhere, so it makes only
// the colour.
template <bool last>
void filterGroup(const Grid& grid, int iteration, size_t at, int hy) {
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    const float* const* in = p.light[inputSetOf(iteration)];
    float* const* out = p.light[outputSetOf(iteration)];
    const Float footprint = loadFloats(p.inverseFootprint + at);
    if (!any(footprint > splatFloat(0.0f))) {  // no light in the group (the sky): kept as it is
        for (int plane = 0; plane < (last ? 3 : 5); ++plane) storeFloats(out[plane] + at, loadFloats(in[plane] + at));
        return;
    }

    const Float inverseTolerance = groupInverseTolerance(grid, in[kVariance], at, hy, iteration == 0);
    const Float cnx = loadFloats(p.normal[0] + at), cny = loadFloats(p.normal[1] + at),
                cnz = loadFloats(p.normal[2] + at);
    const Float cpx = loadFloats(p.position[0] + at), cpy = loadFloats(p.position[1] + at),
                cpz = loadFloats(p.position[2] + at);
    const Float cl = loadFloats(in[kLuminance] + at);

    Float weight = splatFloat(0.0f), red = weight, green = weight, blue = weight, variance = weight;
    const int step = 1 << iteration;
    for (int dy = -1; dy <= 1; ++dy) {
        const int y = hy + dy * step;
        if (y < 0 || y >= grid.rows) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const size_t t = size_t(ptrdiff_t(at) + ptrdiff_t(dy * step) * ptrdiff_t(p.stride) + dx * step);
            const float k = kTapWeight[dx + 1] * kTapWeight[dy + 1];
            const float planeScale = 1.0f / (kPlaneSigma * float((dx || dy) ? step : 1));
            const Float cosine =
                cnx * loadFloats(p.normal[0] + t) + cny * loadFloats(p.normal[1] + t) + cnz * loadFloats(p.normal[2] + t);
            const Float plane = absOf(cnx * (loadFloats(p.position[0] + t) - cpx) +
                                      cny * (loadFloats(p.position[1] + t) - cpy) +
                                      cnz * (loadFloats(p.position[2] + t) - cpz));
            const Float l = loadFloats(in[kLuminance] + t);
            const Float exponent = plane * footprint * planeScale + absOf(l - cl) * inverseTolerance;
            const Float full = powerOfCosine(cosine) * k * expOfNegative(exponent);
            const Float w = orZero(both(below(exponent, splatFloat(kNegligibleExponent)),
                                        full > splatFloat(kNegligibleWeight)),
                                   full);
            weight = weight + w;
            red = red + w * loadFloats(in[kRed] + t);
            green = green + w * loadFloats(in[kGreen] + t);
            blue = blue + w * loadFloats(in[kBlue] + t);
            if (!last) variance = variance + w * w * loadFloats(in[kVariance] + t);
        }
    }

    // No light here, or nothing agreed with it: kept as it is.
    const Mask filtered = both(footprint > splatFloat(0.0f), weight > splatFloat(0.0f));
    const Float inverse = splatFloat(1.0f) / select(filtered, weight, splatFloat(1.0f));
    const Float r = select(filtered, red * inverse, loadFloats(in[kRed] + at));
    const Float g = select(filtered, green * inverse, loadFloats(in[kGreen] + at));
    const Float b = select(filtered, blue * inverse, loadFloats(in[kBlue] + at));
    storeFloats(out[kRed] + at, r);
    storeFloats(out[kGreen] + at, g);
    storeFloats(out[kBlue] + at, b);
    if (last) return;
    storeFloats(out[kLuminance] + at, r * 0.2126f + g * 0.7152f + b * 0.0722f);
    storeFloats(out[kVariance] + at, select(filtered, variance * inverse * inverse, loadFloats(in[kVariance] + at)));
}

// The spread of the luminance over the 5 x 5 texels around each texel of the
// group that lie on its surface: the noise of a history too young for its own
// moments.
Float neighbourVariance(const Grid& grid, size_t at, int hy) {
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    const Float cnx = loadFloats(p.normal[0] + at), cny = loadFloats(p.normal[1] + at),
                cnz = loadFloats(p.normal[2] + at);
    const Float cpx = loadFloats(p.position[0] + at), cpy = loadFloats(p.position[1] + at),
                cpz = loadFloats(p.position[2] + at);
    const Float footprint = loadFloats(p.inverseFootprint + at);
    Float sum = splatFloat(0.0f), squares = sum, count = sum;
    for (int dy = -2; dy <= 2; ++dy) {
        if (hy + dy < 0 || hy + dy >= grid.rows) continue;
        for (int dx = -2; dx <= 2; ++dx) {
            const size_t t = size_t(ptrdiff_t(at) + ptrdiff_t(dy) * ptrdiff_t(p.stride) + dx);
            const Float cosine =
                cnx * loadFloats(p.normal[0] + t) + cny * loadFloats(p.normal[1] + t) + cnz * loadFloats(p.normal[2] + t);
            const Float plane = cnx * (loadFloats(p.position[0] + t) - cpx) +
                                cny * (loadFloats(p.position[1] + t) - cpy) +
                                cnz * (loadFloats(p.position[2] + t) - cpz);
            const int ring = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
            const float offset = float(ring > 1 ? ring : 1);
            const Mask onSurface =
                both(loadFloats(p.inverseFootprint + t) > splatFloat(0.0f),
                     both(notBelow(splatFloat(kPlaneSigma * offset), absOf(plane) * footprint),
                          notBelow(cosine, splatFloat(0.9f))));
            const Float l = loadFloats(p.light[0][kLuminance] + t);
            sum = sum + orZero(onSurface, l);
            squares = squares + orZero(onSurface, l * l);
            count = count + orZero(onSurface, splatFloat(1.0f));
        }
    }
    const Mask several = count > splatFloat(1.0f);
    const Float divisor = select(several, count, splatFloat(1.0f));
    const Float mean = sum / divisor;
    return orZero(several, maxOf(squares / divisor - mean * mean, splatFloat(0.0f)));
}

// Gives each young history of the run its variance: its neighbours' spread
// times the factor the accumulation left in its place (as a negative number).
void youngVarianceRun(int run, int hy) {
    const Grid grid = tracedGrid();
    const int x0 = run * kRunLength;
    if (x0 >= grid.columns || hy >= grid.rows) return;
    const int n = smaller(kRunLength, grid.columns - x0);
    float* variance = g_varianceFilterPlanes.light[0][kVariance];
    for (size_t at = planeIndex(hy, x0), end = at + size_t(n); at < end; at += size_t(kLanes)) {
        const Float v = loadFloats(variance + at);
        const Mask young = below(v, splatFloat(0.0f));
        if (!any(young)) continue;
        storeFloats(variance + at, select(young, (splatFloat(0.0f) - v) * neighbourVariance(grid, at, hy), v));
    }
}

void iterateRun(int iteration, int run, int hy) {
    const Grid grid = tracedGrid();
    const int x0 = run * kRunLength;
    if (x0 >= grid.columns || hy >= grid.rows) return;
    const int n = smaller(kRunLength, grid.columns - x0);
    const size_t start = planeIndex(hy, x0);
    // Whole groups: the columns past the grid up to the row's end are texels
    // without light, kept at 0.
    const bool last = iteration == kIterations - 1;
    for (int i = 0; i < n; i += kLanes) {
        if (last)
            filterGroup<true>(grid, iteration, start + size_t(i), hy);
        else
            filterGroup<false>(grid, iteration, start + size_t(i), hy);
    }

    if (!last) return;
    const float* const* out = g_varianceFilterPlanes.light[outputSetOf(iteration)];
    for (int i = 0; i < n; ++i) {
        const float colour[3] = {out[kRed][start + size_t(i)], out[kGreen][start + size_t(i)],
                                 out[kBlue][start + size_t(i)]};
        writeIndirectColour(x0 + i, hy, colour);
    }
}
