// The variance-guided filter's row loops, included twice by
// VarianceGuidedFilterKernel.cpp: once at the build's baseline and once inside
// its AVX2 region, each time in a namespace of its own. The loops hold no
// branches, so each compile turns them into vector code of its width; each
// lane does the same operations in the same order, so both give the same
// bytes. Nothing here may call a function template of a standard header: an
// instance made inside the AVX2 region could be linked for callers outside it.

// Taps weigh nothing below this: the tail of the exponential and of the
// cosine's power would otherwise reach denormal numbers, whose arithmetic
// costs the processor a hundred times more.
constexpr float kNegligibleWeight = 1.0e-8f;
constexpr float kNegligibleExponent = 18.4f;  // e^-18.4 = 1e-8
constexpr float kNegligibleCosine = 0.75f;    // 0.75^64 = 1e-8

// The 3 x 3 pattern's weights: (1/4, 1/2, 1/4) along each axis.
constexpr float kTapWeight[3] = {0.25f, 0.5f, 0.25f};

inline int smaller(int a, int b) { return a < b ? a : b; }
inline int largerInt(int a, int b) { return a > b ? a : b; }

// e^-x for 0 <= x <= kNegligibleExponent; relative error below 2e-4, far
// below what an edge-stopping weight needs.
inline float expOfNegative(float x) {
    const float t = (x < kNegligibleExponent ? x : kNegligibleExponent) * 1.44269504f;
    const int whole = int(t);
    const float f = t - float(whole);
    const float twoToMinusF =
        1.0f + f * (-0.693147f + f * (0.240227f + f * (-0.0555041f + f * (0.00961813f - f * 0.00133336f))));
    return twoToMinusF * uintAsFloat(uint32_t(127 - whole) << 23);
}

inline float powerOfCosine(float cosine) {
    float w = cosine > kNegligibleCosine ? cosine : 0.0f;
    for (int i = 0; i < kNormalPowerSquarings; ++i) w *= w;
    return w;
}

// The columns i of a run starting at x0 (n texels) whose tap x0 + i + shift
// lies inside the row.
struct TapRange {
    int begin, end;
};
inline TapRange tapRange(int x0, int n, int shift, int columns) {
    return {largerInt(0, -x0 - shift), smaller(n, columns - x0 - shift)};
}

// One over the luminance tolerance of each texel of the run: a few standard
// deviations of its noise. The first pass blurs the input's variance over the
// 3 x 3 neighbours with light (one texel's own estimate is itself noisy); later
// passes take the variance the filter carried, already smoothed (blurring it
// again there cost a tenth of the filter's time and changed no score by more
// than 0.005).
void luminanceTolerances(const Grid& grid, const float* variance, int x0, int n, int hy, bool blur,
                         float* inverse) {
    if (!blur) {
        const float* __restrict own = variance + size_t(hy) * size_t(grid.columns) + size_t(x0);
        for (int i = 0; i < n; ++i) inverse[i] = 1.0f / (kLuminanceSigma * std::sqrt(own[i]) + 1.0e-4f);
        return;
    }
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    float sum[kRunLength] = {}, weight[kRunLength] = {};
    for (int dy = -1; dy <= 1; ++dy) {
        const int y = hy + dy;
        if (y < 0 || y >= grid.rows) continue;
        const size_t row = size_t(y) * size_t(grid.columns);
        const float* __restrict v = variance + row;
        const float* __restrict footprint = p.inverseFootprint + row;
        for (int dx = -1; dx <= 1; ++dx) {
            const TapRange range = tapRange(x0, n, dx, grid.columns);
            const int offset = x0 + dx;  // tap column of run texel i: offset + i
            const float k = kTapWeight[dx + 1] * kTapWeight[dy + 1];
            for (int i = range.begin; i < range.end; ++i) {
                const float w = footprint[offset + i] > 0.0f ? k : 0.0f;
                sum[i] += w * v[offset + i];
                weight[i] += w;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const float blurred = weight[i] > 0.0f ? sum[i] / weight[i] : 0.0f;
        inverse[i] = 1.0f / (kLuminanceSigma * std::sqrt(blurred) + 1.0e-4f);
    }
}

void iterateRun(int iteration, int run, int hy) {
    const Grid grid = tracedGrid();
    const int x0 = run * kRunLength;
    if (x0 >= grid.columns || hy >= grid.rows) return;
    const int n = smaller(kRunLength, grid.columns - x0);
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    float* const* in = p.light[iteration & 1];
    float* const* out = p.light[(iteration + 1) & 1];
    const size_t centre = size_t(hy) * size_t(grid.columns) + size_t(x0);

    float inverseTolerance[kRunLength];
    luminanceTolerances(grid, in[kVariance], x0, n, hy, iteration == 0, inverseTolerance);

    const float* __restrict cnx = p.normal[0] + centre;
    const float* __restrict cny = p.normal[1] + centre;
    const float* __restrict cnz = p.normal[2] + centre;
    const float* __restrict cpx = p.position[0] + centre;
    const float* __restrict cpy = p.position[1] + centre;
    const float* __restrict cpz = p.position[2] + centre;
    const float* __restrict cfootprint = p.inverseFootprint + centre;
    const float* __restrict cl = in[kLuminance] + centre;

    float weight[kRunLength] = {}, red[kRunLength] = {}, green[kRunLength] = {}, blue[kRunLength] = {},
          variance[kRunLength] = {};
    const int step = 1 << iteration;
    for (int dy = -1; dy <= 1; ++dy) {
        const int y = hy + dy * step;
        if (y < 0 || y >= grid.rows) continue;
        const size_t row = size_t(y) * size_t(grid.columns);
        const float* __restrict nx = p.normal[0] + row;
        const float* __restrict ny = p.normal[1] + row;
        const float* __restrict nz = p.normal[2] + row;
        const float* __restrict px = p.position[0] + row;
        const float* __restrict py = p.position[1] + row;
        const float* __restrict pz = p.position[2] + row;
        const float* __restrict r = in[kRed] + row;
        const float* __restrict g = in[kGreen] + row;
        const float* __restrict b = in[kBlue] + row;
        const float* __restrict l = in[kLuminance] + row;
        const float* __restrict v = in[kVariance] + row;
        for (int dx = -1; dx <= 1; ++dx) {
            const int shift = dx * step;
            const TapRange range = tapRange(x0, n, shift, grid.columns);
            const int offset = x0 + shift;  // tap column of run texel i: offset + i
            const float k = kTapWeight[dx + 1] * kTapWeight[dy + 1];
            const float planeScale = 1.0f / (kPlaneSigma * float((dx || dy) ? step : 1));
            for (int i = range.begin; i < range.end; ++i) {
                const int t = offset + i;
                const float cosine = cnx[i] * nx[t] + cny[i] * ny[t] + cnz[i] * nz[t];
                const float plane =
                    std::fabs(cnx[i] * (px[t] - cpx[i]) + cny[i] * (py[t] - cpy[i]) + cnz[i] * (pz[t] - cpz[i]));
                const float exponent =
                    plane * cfootprint[i] * planeScale + std::fabs(l[t] - cl[i]) * inverseTolerance[i];
                const float full = k * powerOfCosine(cosine) * expOfNegative(exponent);
                const float w = (exponent < kNegligibleExponent) & (full > kNegligibleWeight) ? full : 0.0f;
                weight[i] += w;
                red[i] += w * r[t];
                green[i] += w * g[t];
                blue[i] += w * b[t];
                variance[i] += w * w * v[t];
            }
        }
    }

    const bool last = iteration == kIterations - 1;
    for (int i = 0; i < n; ++i) {
        const size_t index = centre + size_t(i);
        float colour[3];
        if (cfootprint[i] > 0.0f && weight[i] > 0.0f) {
            const float inverse = 1.0f / weight[i];
            colour[0] = red[i] * inverse, colour[1] = green[i] * inverse, colour[2] = blue[i] * inverse;
            out[kVariance][index] = variance[i] * inverse * inverse;
        } else {  // no light here, or nothing agreed with it: kept as it is
            for (int c = 0; c < 3; ++c) colour[c] = in[c][index];
            out[kVariance][index] = in[kVariance][index];
        }
        for (int c = 0; c < 3; ++c) out[c][index] = colour[c];
        out[kLuminance][index] = indirectLuminance(colour[0], colour[1], colour[2]);
        if (last) writeIndirectColour(x0 + i, hy, colour);
    }
}
