// Steps of the deferred kernel written once over a lane type (device/
// LanesOfOne.inl or LanesOfEight.inl): DeferredRenderKernel.cpp includes this
// file in its portable namespace and in its AVX2 region, after the lane type.

// ---- Tone mapping ----

// Lanes whose value shares its upper 24 bits with the next threshold: the
// threshold itself decides.
__attribute__((noinline)) Words settleAtThresholds(const ToneMapTable& table, Float c, Words byte, Mask close) {
    float value[kLanes];
    uint32_t out[kLanes];
    storeFloats(value, c);
    storeWords(out, byte);
    const int lanes = laneBits(close);
    for (int lane = 0; lane < kLanes; ++lane)
        if (lanes & (1 << lane)) out[lane] += value[lane] >= table.thresholds[out[lane] + 1];
    return loadWords(out);
}

// The output byte of each lane's linear channel c: truncate(clamp(tone curve) × 255).
inline __attribute__((always_inline)) Words toneMappedBytes(const ToneMapTable& table, Float c) {
    const Words bits = floatBits(c);
    // NaN and every value below the first cell are byte 0; from the end on, 255.
    const Mask inTable = atLeast(c, splatFloat(table.first)) & below(c, splatFloat(table.end));
    const Words cell = onlyWhere(inTable, (bits - splatWords(uint32_t(table.firstBits))) >> ToneMapTable::kShift);
    const Words word = gatherWords(table.words.data(), cell);
    const Words ownUpper = bits & ~0xFFu, nextUpper = word & ~0xFFu;
    // Both are positive: signed comparisons order them.
    Words byte = (word & 0xFFu) + onlyWhere(signedGreater(ownUpper, nextUpper), splatWords(1));
    byte = onlyWhere(inTable, byte) | onlyWhere(atLeast(c, splatFloat(table.end)), splatWords(255));
    const Mask close = inTable & equal(ownUpper, nextUpper);
    if (any(close)) byte = settleAtThresholds(table, c, byte, close);
    return byte;
}
