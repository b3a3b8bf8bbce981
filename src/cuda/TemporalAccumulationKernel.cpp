#include "cuda/TemporalAccumulationKernel.h"

#include <algorithm>
#include <cmath>

#include "cuda/VarianceGuidedFilterKernel.h"

using namespace device;

const TemporalUniforms* g_temporalUniforms = nullptr;
float4* gd_indirectSamples = nullptr;
uint32_t g_samplesSpanFrames = 0;
const TemporalHistoryTexel* gd_temporalHistoryPrevious = nullptr;
TemporalHistoryTexel* gd_temporalHistoryCurrent = nullptr;

namespace {

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalOfBytes(uint32_t bytes) {
    return {signedByteToUnit(bytes, 0), signedByteToUnit(bytes, 1), signedByteToUnit(bytes, 2)};
}

RayCastTexel* rayCastTexelAt(int x, int y) {
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(gd_rayCastResults1) +
                                           gd_rayCastResults1_pitch * uint64_t(y)) +
           x;
}

// The nearest byte: the accumulated light is a mean, and truncating it would
// darken every texel by half a step on average.
uint32_t nearestByte(float byteUnits) {
    return uint32_t(byteUnits > 0.0f ? (byteUnits < 254.5f ? byteUnits + 0.5f : 255.0f) : 0.0f);
}
uint32_t colourByte(float unit) { return nearestByte(unit * 255.0f); }

void writeColourBytes(RayCastTexel* target, uint32_t red, uint32_t green, uint32_t blue) {
    *target = texel::withColourOf(*target, texel::makeRayCastTexel(0, red, green, blue, 0));
}

// This frame's surface at a traced texel.
struct Surface {
    Vec3 position;
    Vec3 normal;
    uint32_t normalBytes;
    float distance;
    bool sky;
};

Surface surfaceAt(int hx, int hy) {
    const TracedSurface s = tracedSurfaceAt(hx, hy);
    return {{s.position.x, s.position.y, s.position.z},
            {s.normal.x, s.normal.y, s.normal.z},
            s.texel.y & texel::kNormalBits,
            s.distance,
            uint32_t(s.materialIndex) == kSkyMaterialIndex};
}

bool insideMovedBox(const TemporalUniforms& u, const Vec3& p) {
    if (u.movedBoxCount > uint32_t(kMaxMovedBoxes)) return true;
    const float m = temporal::kMovedBoxMargin;
    for (uint32_t i = 0; i < u.movedBoxCount; ++i) {
        const float* b = u.movedBoxes[i];
        if (p.x >= b[0] - m && p.y >= b[1] - m && p.z >= b[2] - m && p.x <= b[3] + m && p.y <= b[4] + m &&
            p.z <= b[5] + m)
            return true;
    }
    return false;
}

// A texel of the previous frame may continue this one's when it saw a point on
// the same plane, nearby, facing the same way.
bool continuesSurface(const TemporalHistoryTexel& h, const Surface& s) {
    if (!(h.length > 0.0f)) return false;
    const Vec3 offset = Vec3{h.position[0], h.position[1], h.position[2]} - s.position;
    const float tolerance = temporal::kPlaneTolerance + temporal::kPlaneToleranceOfDistance * s.distance;
    if (!(std::fabs(dot(offset, s.normal)) <= tolerance)) return false;
    const float reach = temporal::kNearnessOfDistance * s.distance + tolerance;
    if (!(dot(offset, offset) <= reach * reach)) return false;
    return dot(normalOfBytes(h.normalBytes), s.normal) >= temporal::kNormalCosine;
}

// The history of this frame's surface, bilinearly gathered from the previous
// frame's texels around the point's previous image position, over the taps
// that continue the surface.
struct History {
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float luminanceMoment2 = 0.0f;
    float length = 0.0f;
};

History reprojectedHistory(const TemporalUniforms& u, const Surface& s, int columns, int rows) {
    History found;
    float hx, hy;
    if (!previousTexelPosition(u, s.position.x, s.position.y, s.position.z, &hx, &hy)) return found;
    if (!(hx > -1.0f && hy > -1.0f && hx < float(columns) && hy < float(rows))) return found;
    const int x0 = int(std::floor(hx)), y0 = int(std::floor(hy));
    const float fx = hx - float(x0), fy = hy - float(y0);

    float weightSum = 0.0f;
    for (int tap = 0; tap < 4; ++tap) {
        const int tx = x0 + (tap & 1), ty = y0 + (tap >> 1);
        const float w = ((tap & 1) ? fx : 1.0f - fx) * ((tap >> 1) ? fy : 1.0f - fy);
        if (!(w > 0.0f) || tx < 0 || ty < 0 || tx >= columns || ty >= rows) continue;
        const TemporalHistoryTexel& h = gd_temporalHistoryPrevious[size_t(ty) * size_t(columns) + size_t(tx)];
        if (!continuesSurface(h, s)) continue;
        weightSum += w;
        for (int c = 0; c < 3; ++c) found.colour[c] += w * h.colour[c];
        found.luminanceMoment2 += w * h.luminanceMoment2;
        found.length += w * h.length;
    }
    // A sliver of one tap carries too little of the surface to stand for it.
    if (!(weightSum > 0.05f)) return History{};
    const float inverse = 1.0f / weightSum;
    for (float& c : found.colour) c *= inverse;
    found.luminanceMoment2 *= inverse;
    found.length *= inverse;
    return found;
}

}  // namespace

void writeIndirectColour(int hx, int hy, const float colour[3]) {
    writeColourBytes(rayCastTexelAt(hx, hy), colourByte(colour[0]), colourByte(colour[1]), colourByte(colour[2]));
}

bool previousTexelPosition(const TemporalUniforms& u, float x, float y, float z, float* hx, float* hy) {
    const float* m = u.previousViewProjection;
    const float clipX = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float clipY = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float clipW = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(clipW > 1.0e-6f)) return false;
    const int W = g_uniforms->width, H = g_uniforms->height;
    // Pixel x's ray passes through (x + 0.5) 2 / W - 1; traced texel h sits on pixel 2 h.
    *hx = ((clipX / clipW + 1.0f) * 0.5f * float(W) - 0.5f) * 0.5f;
    *hy = ((clipY / clipW + 1.0f) * 0.5f * float(H) - 0.5f) * 0.5f;
    return true;
}

void temporalAccumulateTexel(int hx, int hy) {
    const int W = g_uniforms->width, H = g_uniforms->height;
    const int columns = tracedColumns(W), rows = tracedRows(H);
    if (hx >= columns || hy >= rows) return;
    const TemporalUniforms& u = *g_temporalUniforms;
    const size_t index = size_t(hy) * size_t(columns) + size_t(hx);
    TemporalHistoryTexel& out = gd_temporalHistoryCurrent[index];
    const Surface s = surfaceAt(hx, hy);
    if (s.sky) {
        out = TemporalHistoryTexel{};  // the sky has no indirect light to keep
        varianceFilterTakeTexel(hx, hy, out);
        return;
    }

    History history;
    if (u.historyValid && !insideMovedBox(u, s.position)) history = reprojectedHistory(u, s, columns, rows);
    const float4 sample = gd_indirectSamples[index];
    const float length = std::fmin(history.length + 1.0f, u.lengthLimit);
    const float weight = 1.0f / std::fmax(length, 1.0f);
    const float value[3] = {sample.x, sample.y, sample.z};
    const float luminance = indirectLuminance(sample.x, sample.y, sample.z);

    for (int c = 0; c < 3; ++c) out.colour[c] = history.colour[c] + weight * (value[c] - history.colour[c]);
    out.luminanceMoment2 = history.luminanceMoment2 + weight * (luminance * luminance - history.luminanceMoment2);
    out.position[0] = s.position.x;
    out.position[1] = s.position.y;
    out.position[2] = s.position.z;
    out.length = length;
    out.normalBytes = s.normalBytes;
    out.distance = s.distance;
    varianceFilterTakeTexel(hx, hy, out);
}

cudaError launchTemporalAccumulationKernel(int width, int height) {
    dim3 block(16, 8, 1);
    dim3 grid((unsigned(tracedColumns(width)) + 15) / 16, (unsigned(tracedRows(height)) + 7) / 8, 1);
    return launch(grid, block, [](const ThreadContext& t) { temporalAccumulateTexel(t.globalX(), t.globalY()); });
}
