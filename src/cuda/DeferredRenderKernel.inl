// The deferred kernel's steps written once over a lane type (device/
// LanesOfOne.inl or LanesOfEight.inl): DeferredRenderKernel.cpp includes this
// file in its portable namespace and in its AVX2 region, after the lane type
// and the texel decoders. A group is kLanes neighbouring pixels of a row, one
// per lane; lanes past the image's right edge read its last pixel and write
// nothing. Where a lane needs what the fast forms do not cover (taps outside
// the half-resolution image, shadow taps at a map's border) it reads through
// the texture references instead, and the arithmetic stays the same.
//
// Every lane does the same operations in the same order, each rounded on its
// own (no fused multiply-adds): one and eight lanes make the same bytes, and a
// shadow-map moment compared with a depth does not tip the other way at an
// edge.

// ---- Arithmetic of three components ----

struct Vec3 {
    Float x, y, z;
};

// a × b + c, rounded twice.
inline Float mulAdd(Float a, Float b, Float c) { return a * b + c; }

// (a.x b.x + a.y b.y) + a.z b.z
inline Float dot(const Vec3& a, const Vec3& b) { return mulAdd(a.z, b.z, mulAdd(a.x, b.x, a.y * b.y)); }

inline Float reciprocalSqrt(Float v) { return splatFloat(1.0f) / sqrtOf(v); }

// Clamps to [0, 1]; NaN becomes 0.
inline Float clampToUnit(Float v) { return maxOf(minOf(splatFloat(1.0f), v), splatFloat(0.0f)); }

// ---- Surfaces from the G-buffer ----

// What the group's lanes need from their G-buffer texels.
struct Surface {
    Vec3 P, N, c;
    Float D;
    Words normalWord;  // the packed normal, as the upsampling weighs it
    Words material;
};

// Decodes the texels of pixels xs (texels[0] is the group's first; lanes from
// `count` on repeat the last) and puts each on its pixel's viewing ray.
Surface decodeSurface(const GeometryTexel* texels, int count, Words xs, int y) {
    const CudaUniforms& u = *g_uniforms;
    const float* at[kLanes];
    for (int lane = 0; lane < kLanes; ++lane)
        at[lane] = reinterpret_cast<const float*>(texels + std::min(lane, count - 1));
    Float words[4];
    loadColumns4(at, words);
    const Words w1 = floatBits(words[1]), w2 = floatBits(words[2]);
    Surface s;
    s.normalWord = w1;
    s.material = floatBits(words[3]);
    s.D = geometryDistance(floatBits(words[0]));
    s.N = {geometryNormal(w1, 0), geometryNormal(w1, 1), geometryNormal(w1, 2)};
    s.c = {geometryAlbedo(w2, 0), geometryAlbedo(w2, 1), geometryAlbedo(w2, 2)};

    // The viewing ray through each pixel's centre.
    const Float sx = (toFloat(xs) + 0.5f) * (2.0f / float(u.width)) - 1.0f;
    const float t = (float(y) + 0.5f) * (2.0f / float(u.height)) - 1.0f;
    const Vec3 d = {mulAdd(sx, splatFloat(u.axisU.x), splatFloat(t * u.axisV.x)) + u.axisW.x,
                    mulAdd(sx, splatFloat(u.axisU.y), splatFloat(t * u.axisV.y)) + u.axisW.y,
                    mulAdd(sx, splatFloat(u.axisU.z), splatFloat(t * u.axisV.z)) + u.axisW.z};
    const Float along = s.D * reciprocalSqrt(dot(d, d));
    s.P = {mulAdd(d.x, along, splatFloat(u.cameraPosition.x)), mulAdd(d.y, along, splatFloat(u.cameraPosition.y)),
           mulAdd(d.z, along, splatFloat(u.cameraPosition.z))};
    return s;
}

// ---- Indirect light ----

struct TapWords {
    Words first, second;
};

// The five taps (hx, hy), (hx + 1, hy), (hx, hy + 1), (hx − 1, hy), (hx, hy − 1)
// of every lane, read from the bound buffer's rows where they all lie inside
// it, else one by one through the texture (outside: the constant texel).
void fetchTaps(Words xs, int x0, int count, int y, TapWords taps[5]) {
    const int width = g_uniforms->width, halfWidth = width / 2, halfHeight = g_uniforms->height / 2;
    const TextureBinding& bound = gt_rayCastResults.bound;
    const int hy = y / 2;
    const int firstHx = x0 / 2, lastHx = std::min(x0 + kLanes - 1, width - 1) / 2;
    const int offsets[5][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    if (firstHx >= 1 && hy >= 1 && lastHx + 1 < halfWidth && hy + 1 < halfHeight && lastHx + 1 < bound.width &&
        hy + 1 < bound.height) {
        for (int k = 0; k < 5; ++k) {
            const RayCastTexel* row =
                reinterpret_cast<const RayCastTexel*>(bound.base + (hy + offsets[k][1]) * bound.pitch);
            if (count == kLanes) {
                loadPairedTexelWords(row + firstHx + offsets[k][0], &taps[k].first, &taps[k].second);
                continue;
            }
            // Word index of texel hx + offset in the row, with hx = x / 2.
            const Words index = ((xs >> 1) << 1) + splatWords(uint32_t(2 * offsets[k][0]));
            const int32_t* words = reinterpret_cast<const int32_t*>(row);
            taps[k] = {gatherWords(words, index), gatherWords(words + 1, index)};
        }
        return;
    }
    uint32_t x[kLanes], first[5][kLanes], second[5][kLanes];
    storeWords(x, xs);
    for (int lane = 0; lane < kLanes; ++lane) {
        const int hx = int(x[lane]) / 2;
        for (int k = 0; k < 5; ++k) {
            const RayCastTexel tap =
                fetchHalfResolution(hx + offsets[k][0], hy + offsets[k][1], halfWidth, halfHeight);
            first[k][lane] = tap.x;
            second[k][lane] = tap.y;
        }
    }
    for (int k = 0; k < 5; ++k) taps[k] = {loadWords(first[k]), loadWords(second[k])};
}

struct IndirectSum {
    Float weight;
    Vec3 colour;  // in byte units
};

// One tap's share: weight max(0, N · Nk) × max(1 − |dk − D|, 0.05). The normals
// are dotted as signed bytes, a whole number and so exact; one scale makes it N · Nk.
inline void addTap(IndirectSum& sum, const TapWords& tap, const SignedBytes3& normalBytes, Float D) {
    const Float dotBytes = dotSignedBytes3(normalBytes, tap.first);  // bytes 0-2 of the first word
    const Mask facing = dotBytes > splatFloat(0.0f);
    if (!any(facing)) return;  // adds nothing
    const Float closeness =
        maxOf(splatFloat(1.0f) - absOf(rayCastDepth(tap.second) - D), splatFloat(kMinimumDepthWeight));
    const Float w = orZero(facing, dotBytes * (1.0f / (127.0f * 127.0f)) * closeness);
    sum.weight = sum.weight + w;
    sum.colour.x = mulAdd(w, toFloat(rayCastRed(tap.first)), sum.colour.x);
    sum.colour.y = mulAdd(w, toFloat(rayCastGreen(tap.second)), sum.colour.y);
    sum.colour.z = mulAdd(w, toFloat(rayCastBlue(tap.second)), sum.colour.z);
}

// Joint bilateral upsampling from the five half-resolution taps: the indirect
// light of each lane, and the lanes where it is defined (some tap weighs).
Mask upsampleIndirect(Words xs, int x0, int count, int y, const Surface& s, Vec3* indirect) {
    TapWords taps[5];
    fetchTaps(xs, x0, count, y, taps);
    const SignedBytes3 normalBytes = signedBytes3(s.normalWord);
    const Float zero = splatFloat(0.0f);
    IndirectSum sum = {zero, {zero, zero, zero}};
    for (const TapWords& tap : taps) addTap(sum, tap, normalBytes, s.D);
    const Float inverse = splatFloat(1.0f) / (sum.weight * 255.0f);
    *indirect = {sum.colour.x * inverse, sum.colour.y * inverse, sum.colour.z * inverse};
    return sum.weight > zero;
}

// ---- Shadows ----

// Chebyshev's visibility of depth z from moments (m1, m2), with the bleeding cut;
// 1 where the point is no deeper than the mean occluder.
inline Float momentVisibility(Float m1, Float m2, Float z) {
    const Mask lit = notBelow(m1, z);
    if (all(lit)) return splatFloat(1.0f);  // the common case: no division
    const Float variance = maxOf(m2 - m1 * m1, splatFloat(directlight::kMinimumVariance));
    const Float d = z - m1;
    const Float pMax = variance / (variance + d * d);
    const Float partly =
        clampToUnit((pMax - directlight::kLightBleedingCut) * (1.0f / (1.0f - directlight::kLightBleedingCut)));
    return select(lit, splatFloat(1.0f), partly);
}

struct Moments {
    Float m1, m2;
};

// The twelve texels of each lane's 4 x 4 block that the five taps read (all but
// the corners); at[lane] is the block's first texel. A row's texels lie side by
// side: each lane's row is loaded whole.
inline void loadBlock(const unsigned char* const at[kLanes], ptrdiff_t pitch, Moments t[4][4]) {
    const float* rows[kLanes];
    for (int r = 1; r <= 2; ++r) {  // columns 0 to 3
        for (int lane = 0; lane < kLanes; ++lane)
            rows[lane] = reinterpret_cast<const float*>(at[lane] + r * pitch);
        Float out[8];
        loadColumns8(rows, out);
        for (int c = 0; c < 4; ++c) t[r][c] = {out[2 * c], out[2 * c + 1]};
    }
    for (int r = 0; r <= 3; r += 3) {  // columns 1 and 2
        for (int lane = 0; lane < kLanes; ++lane)
            rows[lane] = reinterpret_cast<const float*>(at[lane] + r * pitch) + 2;
        Float out[4];
        loadColumns4(rows, out);
        t[r][1] = {out[0], out[1]};
        t[r][2] = {out[2], out[3]};
    }
}

inline Float lerp(Float a, Float b, Float f) { return mulAdd(b - a, f, a); }

// One linear tap: the 2 x 2 texels a (top left), b, c (below a), d, weighted by fx, fy.
inline Float linearTapVisibility(const Moments& a, const Moments& b, const Moments& c, const Moments& d, Float fx,
                                 Float fy, Float z) {
    const Float top1 = lerp(a.m1, b.m1, fx), top2 = lerp(a.m2, b.m2, fx);
    const Float bottom1 = lerp(c.m1, d.m1, fx), bottom2 = lerp(c.m2, d.m2, fx);
    return momentVisibility(lerp(top1, bottom1, fy), lerp(top2, bottom2, fy), z);
}

// One light's five taps for the lanes whose 4 x 4 texel block lies inside its
// map: (x, y) in texel units minus one half, depth z.
struct TapJob {
    const TextureBinding* map;
    Float x, y, z;
};

// The mean visibility of each job's five linear taps at (u, v) and one texel
// off in each direction. The taps share the block and their fractional
// weights. The jobs' work is interleaved stage by stage: one light's chain of
// loads, blends and divisions is long, and two side by side keep the processor
// busy while each waits.
template <int N>
void fiveTaps(const TapJob* jobs, Float* visibility) {
    Float fx[N], fy[N];
    Moments t[N][4][4];  // [job][row][column] of the block; the corners are not used
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const TextureBinding& b = *jobs[j].map;
        const Int ix = truncateToInt(jobs[j].x), iy = truncateToInt(jobs[j].y);
        fx[j] = jobs[j].x - toFloat(ix);
        fy[j] = jobs[j].y - toFloat(iy);
        uint32_t column[kLanes], row[kLanes];
        storeWords(column, asWords(ix));
        storeWords(row, asWords(iy));
        const unsigned char* at[kLanes];  // texel (ix - 1, iy - 1)
        for (int lane = 0; lane < kLanes; ++lane)
            at[lane] =
                b.base + (int(row[lane]) - 1) * b.pitch + (int(column[lane]) - 1) * ptrdiff_t(sizeof(float2));
        loadBlock(at, b.pitch, t[j]);
    }
    // Each tap blends the 2 x 2 texels whose first is (column c, row r), in the
    // order (1, 1), (2, 1), (0, 1), (1, 2), (1, 0).
    const int taps[5][2] = {{1, 1}, {2, 1}, {0, 1}, {1, 2}, {1, 0}};
    Float sum[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) sum[j] = splatFloat(0.0f);
    for (const auto& tap : taps) {
        const int c = tap[0], r = tap[1];
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j)
            sum[j] = sum[j] + linearTapVisibility(t[j][r][c], t[j][r][c + 1], t[j][r + 1][c], t[j][r + 1][c + 1],
                                                  fx[j], fy[j], jobs[j].z);
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) visibility[j] = sum[j] * 0.2f;
}

// ---- Direct light ----

// One light as the lanes of a group see it.
struct LightView {
    Mask lit;       // inside its frustum, in front, facing it and valid
    Float u, v, z;  // shadow-map coordinates and depth
    Float facing;   // N · l
    Float r2;       // |l|²
    Mask fast;      // lit lanes whose taps lie inside the map's inner block range
    Float shadow;
};

// Row k of a column-major 4 x 4 matrix times (P, 1).
inline Float matrixRow(const float* m, int k, const Vec3& P) {
    return mulAdd(splatFloat(m[8 + k]), P.z, mulAdd(splatFloat(m[k]), P.x, splatFloat(m[4 + k]) * P.y)) +
           m[12 + k];
}

LightView viewOfLight(unsigned i, const Surface& s, Mask active) {
    const CudaLight& light = g_lights[i];
    const float* m = light.viewProjection;
    const Float clipX = matrixRow(m, 0, s.P), clipY = matrixRow(m, 1, s.P), clipZ = matrixRow(m, 2, s.P),
                clipW = matrixRow(m, 3, s.P);
    const Float inverseW = splatFloat(1.0f) / clipW;
    const Float a = clipX * inverseW, b = clipY * inverseW;
    const Float minusOne = splatFloat(-1.0f), one = splatFloat(1.0f), zero = splatFloat(0.0f);
    const Mask inside =
        both(both(atLeast(a, minusOne), atMost(a, one)), both(atLeast(b, minusOne), atMost(b, one)));
    const Vec3 l = {splatFloat(light.position[0]) - s.P.x, splatFloat(light.position[1]) - s.P.y,
                    splatFloat(light.position[2]) - s.P.z};
    LightView view;
    view.facing = dot(s.N, l);
    view.r2 = dot(l, l);
    view.lit = both(both(active, inside), both(notBelow(clipZ, zero), view.facing > zero));
    view.u = mulAdd(a, splatFloat(0.5f), splatFloat(0.5f));
    view.v = mulAdd(b, splatFloat(0.5f), splatFloat(0.5f));
    view.z = clipW;
    view.fast = lanesWhere(false);
    view.shadow = zero;
    return view;
}

// The taps' job for a light's fast lanes, or false when it has none. Lanes
// outside the block's range read a safe block and are dropped.
bool tapJobOf(unsigned i, LightView& view, TapJob* job) {
    const TextureReference<float2>& t = g_shadowMapsTexRefs[i];
    const TextureBinding& b = t.bound;
    if (!(t.normalized && t.filterMode == cudaFilterModeLinear && b.width == 1024 && b.height == 1024))
        return false;
    const Float x = view.u * b.widthF - 0.5f, y = view.v * b.heightF - 0.5f;
    const Float one = splatFloat(1.0f);
    const Mask inside = both(both(atLeast(x, one), below(x, splatFloat(float(b.width - 3)))),
                             both(atLeast(y, one), below(y, splatFloat(float(b.height - 3)))));
    view.fast = both(inside, view.lit);
    if (!any(view.fast)) return false;
    *job = {&b, select(view.fast, x, one), select(view.fast, y, one), view.z};
    return true;
}

// Shadow factors of the lit lanes of every light (others get 0): the fast
// lanes' taps two lights at a time, then the rest one lane at a time through
// the texture reference.
void shadowFactors(LightView* views, unsigned count) {
    TapJob jobs[kMaxLights];
    unsigned owner[kMaxLights];
    unsigned jobCount = 0;
    for (unsigned i = 0; i < count; ++i)
        if (any(views[i].lit) && tapJobOf(i, views[i], &jobs[jobCount])) owner[jobCount++] = i;
    Float visibility[kMaxLights];
    unsigned j = 0;
    // (One lane's chains are short: pairing them only spills registers.)
    if (kLanes > 1)
        for (; j + 2 <= jobCount; j += 2) fiveTaps<2>(&jobs[j], &visibility[j]);
    for (; j < jobCount; ++j) fiveTaps<1>(&jobs[j], &visibility[j]);
    for (j = 0; j < jobCount; ++j) views[owner[j]].shadow = orZero(views[owner[j]].fast, visibility[j]);

    for (unsigned i = 0; i < count; ++i) {
        const int slow = laneBits(andNot(views[i].fast, views[i].lit));
        if (!slow) continue;
        float us[kLanes], vs[kLanes], zs[kLanes], out[kLanes];
        storeFloats(us, views[i].u);
        storeFloats(vs, views[i].v);
        storeFloats(zs, views[i].z);
        storeFloats(out, views[i].shadow);
        for (int lane = 0; lane < kLanes; ++lane)
            if (slow & (1 << lane)) out[lane] = directlight::shadowFactor(i, us[lane], vs[lane], zs[lane], true);
        views[i].shadow = loadFloats(out);
    }
}

// The lights' share of c × max(0, g × s × (N · l̂)) for the lanes in `active`.
Vec3 lightSurface(const Surface& s, Mask active) {
    const Float zero = splatFloat(0.0f);
    Vec3 L = {zero, zero, zero};
    const unsigned count = std::min<unsigned>(g_lightsCount, kMaxLights);
    LightView views[kMaxLights];
    for (unsigned i = 0; i < count; ++i) views[i] = viewOfLight(i, s, active);
    shadowFactors(views, count);
    for (unsigned i = 0; i < count; ++i) {
        const LightView& view = views[i];
        if (!any(view.lit)) continue;
        const Float strength = splatFloat(directlight::strengthOf(i));
        const Float g = i == 0 ? strength : strength / view.r2;
        Float e = g * view.shadow * view.facing * reciprocalSqrt(view.r2);
        // Negative and NaN contributions count as none.
        e = orZero(both(view.lit, atLeast(e, zero)), e);
        L = {mulAdd(s.c.x, e, L.x), mulAdd(s.c.y, e, L.y), mulAdd(s.c.z, e, L.z)};
    }
    return L;
}

// Direct light and glow of every lane: the sky, magenta for an invalid
// material, else the lights and the material's glow.
Vec3 directTerm(const Surface& s) {
    const Mask sky = equal(s.material, splatWords(kSkyMaterialIndex));
    // Without a table (a frame before the materials reach the device) no
    // material is valid: every surface is magenta.
    const Mask valid = both(unsignedBelow(s.material, kMaterialCount), lanesWhere(g_materials != nullptr));
    const Float zero = splatFloat(0.0f), one = splatFloat(1.0f);
    Vec3 L = {zero, zero, zero};
    if (any(valid)) {
        L = lightSurface(s, valid);
        // Valid lanes only read the launch's glow factors.
        const Float glow = gatherFloats(g_glowOfMaterial, s.material, valid);
        L = {mulAdd(s.c.x, glow, L.x), mulAdd(s.c.y, glow, L.y), mulAdd(s.c.z, glow, L.z)};
    }
    const Mask invalid = andNot(either(sky, valid), lanesWhere(true));
    const Float three = splatFloat(kSkyLightFactor);
    return {select(sky, three * s.c.x, select(invalid, one, L.x)),
            select(sky, three * s.c.y, select(invalid, zero, L.y)),
            select(sky, three * s.c.z, select(invalid, one, L.z))};
}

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
    const Mask inTable = both(atLeast(c, splatFloat(table.first)), below(c, splatFloat(table.end)));
    const Words cell = onlyWhere(inTable, (bits - splatWords(uint32_t(table.firstBits))) >> ToneMapTable::kShift);
    const Words word = gatherWords(table.words.data(), cell);
    const Words ownUpper = bits & ~0xFFu, nextUpper = word & ~0xFFu;
    // Both are positive: signed comparisons order them.
    Words byte = (word & 0xFFu) + onlyWhere(signedGreater(ownUpper, nextUpper), splatWords(1));
    byte = onlyWhere(inTable, byte) | onlyWhere(atLeast(c, splatFloat(table.end)), splatWords(255));
    const Mask close = both(inTable, equal(ownUpper, nextUpper));
    if (any(close)) byte = settleAtThresholds(table, c, byte, close);
    return byte;
}

// ---- Pixels ----

// The output words (red, green, blue, 0) of pixels x0 ... x0 + count − 1 of row y,
// whose G-buffer texels start at `texels`.
Words shadeGroup(const GeometryTexel* texels, int x0, int count, int y) {
    const int width = g_uniforms->width;
    const Words xs = minSigned(splatWords(uint32_t(x0)) + laneIndices(), splatWords(uint32_t(width - 1)));
    const Surface s = decodeSurface(texels, count, xs, y);
    Vec3 indirect;
    const Mask defined = upsampleIndirect(xs, x0, count, y, s, &indirect);
    if (!any(defined)) return splatWords(0);
    const Vec3 L = directTerm(s);
    const ToneMapTable& toneMap = toneMapTable();
    const Words r = toneMappedBytes(toneMap, mulAdd(indirect.x, s.c.x, L.x));
    const Words g = toneMappedBytes(toneMap, mulAdd(indirect.y, s.c.y, L.y));
    const Words b = toneMappedBytes(toneMap, mulAdd(indirect.z, s.c.z, L.z));
    // An undefined indirect term ends as black once clamped.
    return onlyWhere(defined, r | g << 8 | b << 16);
}

// A row the surfaces do not hold whole: texel by texel through the surface
// calls, which report the fault.
void shadeRowThroughSurfaces(int y, int width) {
    for (int x = 0; x < width; x += kLanes) {
        const int count = std::min(kLanes, width - x);
        GeometryTexel texels[kLanes];
        for (int lane = 0; lane < count; ++lane)
            texels[lane] = surf2Dread<GeometryTexel>(g_geometry0SurfRef, (x + lane) * 16, y);
        uint32_t colour[kLanes];
        storeWords(colour, shadeGroup(texels, x, count, y));
        for (int lane = 0; lane < count; ++lane) {
            const uint32_t w = colour[lane];
            surf2Dwrite(make_uchar4(w & 0xFFu, (w >> 8) & 0xFFu, (w >> 16) & 0xFFu, 0), g_resultSurfRef,
                        (x + lane) * 4, y);
        }
    }
}

// Every pixel of row y, kLanes at a time from the left: the G-buffer row is read
// front to back, which the memory system streams best.
void shadeRow(int y) {
    const int width = int(g_uniforms->width);
    if (y >= int(g_uniforms->height)) return;
    if (!rowAddressable(y, width)) {
        shadeRowThroughSurfaces(y, width);
        return;
    }
    const GeometryTexel* geometryRow =
        reinterpret_cast<const GeometryTexel*>(g_geometry0SurfRef.base + y * g_geometry0SurfRef.pitch);
    uint32_t* resultRow = reinterpret_cast<uint32_t*>(g_resultSurfRef.base + y * g_resultSurfRef.pitch);
    for (int x = 0; x < width; x += kLanes) {
        // Groups cut from the row are read lane by lane, which the hardware does
        // not stream ahead of: fetch the lines four groups of eight on.
        if (x % 8 == 0 && x + 32 < width) {
            _mm_prefetch(reinterpret_cast<const char*>(geometryRow + x + 32), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(geometryRow + x + 32) + 64, _MM_HINT_T0);
        }
        const int count = std::min(kLanes, width - x);
        storeFirstWords(resultRow + x, shadeGroup(geometryRow + x, x, count, y), count);
    }
}
