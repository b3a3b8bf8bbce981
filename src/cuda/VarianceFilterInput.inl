// How the accumulation lays out the variance-guided filter's planes, written
// over a lane type and included by TemporalAccumulationKernel.cpp beside its
// row loop (TemporalAccumulationRows.inl), once per lane type.

// Lays out the guide (normal, world position, texel footprint) and the input
// light (colour, luminance, variance of the mean) of the first `lanes` texels
// of the group of row hy that starts at column hx0, from their history texels
// just written (the ten words of a TemporalHistoryTexel); the other lanes'
// texels, past the grid, stay without light. Nothing while no planes are
// published.
void takeGroup(int hx0, int hy, int lanes, const Float history[10]) {
    using namespace variance_filter;
    const VarianceFilterPlanes& p = g_varianceFilterPlanes;
    if (p.stride == 0) return;
    const size_t at = size_t(hy) * size_t(p.stride) + size_t(hx0);
    const Mask real =
        lanes < kLanes ? below(toFloat(asSigned(laneIndices())), splatFloat(float(lanes))) : lanesWhere(true);
    const Float length = history[7];
    const Mask lit = both(real, length > splatFloat(0.0f));
    for (int c = 0; c < 3; ++c) {
        storeFloats(p.normal[c] + at, orZero(lit, geometryNormal(floatBits(history[8]), c)));
        storeFloats(p.position[c] + at, orZero(lit, history[4 + c]));
    }
    storeFloats(p.inverseFootprint + at,
                orZero(lit, splatFloat(1.0f) / maxOf(history[9] * kTexelFootprintOfDistance, splatFloat(1.0e-4f))));

    float* const* light = p.light[0];
    Float colour[3];
    for (int c = 0; c < 3; ++c) {
        colour[c] = orZero(real, history[c]);
        storeFloats(light[c] + at, colour[c]);
    }
    const Float luminance = colour[0] * 0.2126f + colour[1] * 0.7152f + colour[2] * 0.0722f;
    storeFloats(light[kLuminance] + at, luminance);
    // A young history's variance comes from its neighbours, once all are in:
    // until then it holds minus the factor of their spread.
    const Mask young = both(lit, below(length, splatFloat(kMomentsLength)));
    const Float moments = orZero(lit, maxOf(history[3] - luminance * luminance, splatFloat(0.0f)) / length);
    storeFloats(light[kVariance] + at, select(young, splatFloat(0.0f) - splatFloat(kYoungVarianceScale) / length, moments));
}
