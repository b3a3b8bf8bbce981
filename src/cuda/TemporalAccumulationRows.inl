// The temporal accumulation's row loop, written over a lane type and included
// twice by TemporalAccumulationKernel.cpp: with LanesOfOne.inl at the build's
// baseline and with LanesOfEight.inl inside its AVX2 region, each time in a
// namespace of its own, after TexelDecoding.inl. A group of kLanes
// neighbouring traced texels of a row is accumulated at once; each lane does
// the same operations in the same order, so both give the same bytes. Nothing
// here may call a function template of a standard header: an instance made
// inside the AVX2 region could be linked for callers outside it.

struct Vec3 {
    Float x, y, z;
};
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalOfBytes(Words bytes) {
    return {geometryNormal(bytes, 0), geometryNormal(bytes, 1), geometryNormal(bytes, 2)};
}

// Where a flag of each lane, kept as 1 or 0, is set.
inline Mask flagged(const float flags[kLanes]) { return loadFloats(flags) > splatFloat(0.0f); }

// This frame's surfaces at the group's traced texels, decoded as
// unpackGeomData decodes them: texel h sits on pixel 2 h, and lanes past the
// grid repeat its last texel.
struct Surfaces {
    Vec3 position, normal;
    Words normalBytes;
    Float distance;
    Mask sky;
};

Surfaces surfacesAt(int hx0, int hy, int columns) {
    const SurfaceReference& g = g_geometry0SurfRef;
    const float* at[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        const int hx = hx0 + i < columns ? hx0 + i : columns - 1;
        at[i] = reinterpret_cast<const float*>(g.base + ptrdiff_t(2 * hy) * g.pitch + ptrdiff_t(2 * hx) * 16);
    }
    Float words[4];
    loadColumns4(at, words);
    const Words distanceWord = floatBits(words[0]), normalWord = floatBits(words[1]),
                materialWord = floatBits(words[3]);

    const CudaUniforms& u = *g_uniforms;
    Surfaces s;
    s.distance = geometryDistance(distanceWord);
    // The pixels' viewing rays through their centres.
    const Float x = toFloat(asSigned(splatWords(uint32_t(2 * hx0)) + (laneIndices() << 1)));
    const Float sx = (x + 0.5f) * (2.0f / float(u.width)) - 1.0f;
    const float ty = (float(2 * hy) + 0.5f) * (2.0f / float(u.height)) - 1.0f;
    const Float dx = sx * u.axisU.x + splatFloat(ty * u.axisV.x) + u.axisW.x;
    const Float dy = sx * u.axisU.y + splatFloat(ty * u.axisV.y) + u.axisW.y;
    const Float dz = sx * u.axisU.z + splatFloat(ty * u.axisV.z) + u.axisW.z;
    const Float inverseLength = splatFloat(1.0f) / sqrtOf(dx * dx + dy * dy + dz * dz);
    const Float along = s.distance * inverseLength;
    s.position = {dx * along + u.cameraPosition.x, dy * along + u.cameraPosition.y, dz * along + u.cameraPosition.z};
    s.normal = normalOfBytes(normalWord);
    s.normalBytes = normalWord & texel::kNormalBits;
    s.sky = equal(materialWord, splatWords(kSkyMaterialIndex));
    return s;
}

Mask insideMovedBoxes(const TemporalUniforms& u, const Vec3& p) {
    if (u.movedBoxCount > uint32_t(kMaxMovedBoxes)) return lanesWhere(true);
    const float m = temporal::kMovedBoxMargin;
    Mask inside = lanesWhere(false);
    for (uint32_t i = 0; i < u.movedBoxCount; ++i) {
        const float* b = u.movedBoxes[i];
        const Mask lo = both(both(atLeast(p.x, splatFloat(b[0] - m)), atLeast(p.y, splatFloat(b[1] - m))),
                             atLeast(p.z, splatFloat(b[2] - m)));
        const Mask hi = both(both(atMost(p.x, splatFloat(b[3] + m)), atMost(p.y, splatFloat(b[4] + m))),
                             atMost(p.z, splatFloat(b[5] + m)));
        inside = either(inside, both(lo, hi));
    }
    return inside;
}

// The previous history texels of one bilinear tap, as lanes.
struct HistoryTap {
    Float colour[3], luminanceMoment2, length;
    Vec3 position;
    Words normalBytes;
};

HistoryTap historyTap(const TemporalHistoryTexel* const texels[kLanes]) {
    const float* at[kLanes];
    uint32_t normals[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        at[i] = texels[i]->colour;
        normals[i] = texels[i]->normalBytes;
    }
    Float f[8];  // colour, second moment, position, length
    loadColumns8(at, f);
    return {{f[0], f[1], f[2]}, f[3], f[7], {f[4], f[5], f[6]}, loadWords(normals)};
}

// A texel of the previous frame may continue this one's when it saw a point on
// the same plane, nearby, facing the same way.
Mask continuesSurface(const HistoryTap& h, const Surfaces& s) {
    const Vec3 offset = h.position - s.position;
    const Float tolerance = s.distance * temporal::kPlaneToleranceOfDistance + temporal::kPlaneTolerance;
    const Float reach = s.distance * temporal::kNearnessOfDistance + tolerance;
    return both(both(h.length > splatFloat(0.0f), atMost(absOf(dot(offset, s.normal)), tolerance)),
                both(atMost(dot(offset, offset), reach * reach),
                     atLeast(dot(normalOfBytes(h.normalBytes), s.normal), splatFloat(temporal::kNormalCosine))));
}

// The history of this frame's surfaces, bilinearly gathered from the previous
// frame's texels around the points' previous image positions, over the taps
// that continue the surface; zero where none does.
struct History {
    Float colour[3], luminanceMoment2, length;
};

// Where the world points p lay in the previous frame's traced-texel grid
// (texel h sits on pixel 2 h); `ahead` is false where they were behind that
// camera.
struct PreviousPosition {
    Float x, y;
    Mask ahead;
};

PreviousPosition previousPosition(const TemporalUniforms& u, const Vec3& p) {
    const float* m = u.previousViewProjection;
    const Float clipX = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const Float clipY = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const Float clipW = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    const Mask ahead = clipW > splatFloat(1.0e-6f);
    const Float w = select(ahead, clipW, splatFloat(1.0f));
    // Pixel x's ray passes through (x + 0.5) 2 / W - 1.
    return {((clipX / w + 1.0f) * 0.5f * float(g_uniforms->width) - 0.5f) * 0.5f,
            ((clipY / w + 1.0f) * 0.5f * float(g_uniforms->height) - 0.5f) * 0.5f, ahead};
}

History reprojectedHistory(const TemporalUniforms& u, const Surfaces& s, Mask wanted, int columns, int rows) {
    const PreviousPosition previous = previousPosition(u, s.position);
    const Mask ahead = both(wanted, previous.ahead);
    const Float fullX = previous.x, fullY = previous.y;
    const Mask inside =
        both(both(ahead, both(fullX > splatFloat(-1.0f), fullY > splatFloat(-1.0f))),
             both(below(fullX, splatFloat(float(columns))), below(fullY, splatFloat(float(rows)))));
    const Float hx = orZero(inside, fullX), hy = orZero(inside, fullY);
    const Float x0 = floorOf(hx), y0 = floorOf(hy);
    const Float fx = hx - x0, fy = hy - y0;
    uint32_t x0s[kLanes], y0s[kLanes];
    storeWords(x0s, asWords(truncateToInt(x0)));
    storeWords(y0s, asWords(truncateToInt(y0)));

    History found;
    Float weightSum = splatFloat(0.0f);
    found.colour[0] = found.colour[1] = found.colour[2] = found.luminanceMoment2 = found.length = weightSum;
    for (int tap = 0; tap < 4; ++tap) {
        const TemporalHistoryTexel* texels[kLanes];
        float onGrid[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            const int tx = int(x0s[i]) + (tap & 1), ty = int(y0s[i]) + (tap >> 1);
            const bool in = tx >= 0 && ty >= 0 && tx < columns && ty < rows;
            onGrid[i] = in ? 1.0f : 0.0f;
            texels[i] = gd_temporalHistoryPrevious + (in ? size_t(ty) * size_t(columns) + size_t(tx) : 0);
        }
        const Float weight = ((tap & 1) ? fx : splatFloat(1.0f) - fx) * ((tap >> 1) ? fy : splatFloat(1.0f) - fy);
        const HistoryTap h = historyTap(texels);
        const Mask taken = both(both(inside, flagged(onGrid)),
                                both(weight > splatFloat(0.0f), continuesSurface(h, s)));
        weightSum = weightSum + orZero(taken, weight);
        for (int c = 0; c < 3; ++c) found.colour[c] = found.colour[c] + orZero(taken, weight * h.colour[c]);
        found.luminanceMoment2 = found.luminanceMoment2 + orZero(taken, weight * h.luminanceMoment2);
        found.length = found.length + orZero(taken, weight * h.length);
    }
    // A sliver of one tap carries too little of the surface to stand for it.
    const Mask enough = weightSum > splatFloat(0.05f);
    const Float inverse = splatFloat(1.0f) / select(enough, weightSum, splatFloat(1.0f));
    for (int c = 0; c < 3; ++c) found.colour[c] = orZero(enough, found.colour[c] * inverse);
    found.luminanceMoment2 = orZero(enough, found.luminanceMoment2 * inverse);
    found.length = orZero(enough, found.length * inverse);
    return found;
}

void accumulateGroup(int hx0, int hy, int columns, int rows) {
    const TemporalUniforms& u = *g_temporalUniforms;
    const int lanes = smallerOf(kLanes, columns - hx0);
    const size_t first = size_t(hy) * size_t(columns) + size_t(hx0);
    const Surfaces s = surfacesAt(hx0, hy, columns);
    const Mask wanted = u.historyValid ? andNot(either(s.sky, insideMovedBoxes(u, s.position)), lanesWhere(true))
                                       : lanesWhere(false);
    const History history = reprojectedHistory(u, s, wanted, columns, rows);

    const float* at[kLanes];
    for (int i = 0; i < kLanes; ++i) at[i] = &gd_indirectSamples[first + size_t(i < lanes ? i : lanes - 1)].x;
    Float sample[4];
    loadColumns4(at, sample);
    const Float length = minOf(history.length + 1.0f, splatFloat(u.lengthLimit));
    const Float weight = splatFloat(1.0f) / maxOf(length, splatFloat(1.0f));
    const Float luminance = sample[0] * 0.2126f + sample[1] * 0.7152f + sample[2] * 0.0722f;

    // The sky has no indirect light to keep: its texels are all zero.
    const Mask lit = andNot(s.sky, lanesWhere(true));
    Float out[10];
    for (int c = 0; c < 3; ++c)
        out[c] = orZero(lit, history.colour[c] + weight * (sample[c] - history.colour[c]));
    out[3] = orZero(lit, history.luminanceMoment2 + weight * (luminance * luminance - history.luminanceMoment2));
    out[4] = orZero(lit, s.position.x);
    out[5] = orZero(lit, s.position.y);
    out[6] = orZero(lit, s.position.z);
    out[7] = orZero(lit, length);
    out[8] = asFloat(onlyWhere(lit, s.normalBytes));
    out[9] = orZero(lit, s.distance);

    float fields[10][kLanes];
    for (int f = 0; f < 10; ++f) storeFloats(fields[f], out[f]);
    for (int i = 0; i < lanes; ++i) {
        float* texel = reinterpret_cast<float*>(&gd_temporalHistoryCurrent[first + size_t(i)]);
        for (int f = 0; f < 10; ++f) texel[f] = fields[f][i];
    }
    takeGroup(hx0, hy, lanes, out);
}

void accumulateRun(int run, int hy) {
    const int columns = tracedColumns(g_uniforms->width), rows = tracedRows(g_uniforms->height);
    const int x0 = run * kAccumulationRunLength;
    if (x0 >= columns || hy >= rows) return;
    const int end = smallerOf(x0 + kAccumulationRunLength, columns);
    const SurfaceReference& g = g_geometry0SurfRef;
    if (2 * hy >= g.height || (2 * (end - 1) + 1) * 16 > g.widthBytes) {  // no G-buffer bound where it is read
        detail::raiseKernelFault();
        return;
    }
    for (int hx = x0; hx < end; hx += kLanes)
        accumulateGroup(hx, hy, columns, rows);
}
