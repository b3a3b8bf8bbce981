/*
 * Turns integer hashes of lattice coordinates and a seed into repeatable noise. The gradient
 * functions find the cell around a point, hash each corner to a gradient and blend the corner dot
 * products; the fractal sums call them once per octave with a new seed and doubled coordinates.
 * worley2 instead uses the hash to place one point in each cell.
 */
#include "Noise.h"

#include <cmath>

namespace Noise {
namespace {

constexpr float twoPi = 6.28318530717958647692f;
constexpr int gradientCount = 64;

struct GradientTable {
    float x[gradientCount];
    float y[gradientCount];
    GradientTable() {
        for (int i = 0; i < gradientCount; ++i) {
            // The half step keeps directions off the axes: entry 0 points at 360 * 0.5 / 64 =
            // 2.8125 degrees, not 0.
            float angle = twoPi * (float(i) + 0.5f) / float(gradientCount);
            x[i] = std::cos(angle);
            y[i] = std::sin(angle);
        }
    }
};
const GradientTable gradients2;

// The twelve edge directions of a cube, the usual 3D gradient set.
const float gradients3[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                 {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};

float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The remainder takes the sign of i, so negatives are shifted up: with period 8, -1 becomes 7 and
// 8 becomes 0. A period of 0 or less means no tiling.
int wrap(int i, int period) {
    if (period <= 0) return i;
    int m = i % period;
    return m < 0 ? m + period : m;
}

float dot2(int ix, int iy, float dx, float dy, std::uint32_t seed) {
    std::uint32_t h = hash(std::uint32_t(ix), std::uint32_t(iy), seed) % gradientCount;
    return gradients2.x[h] * dx + gradients2.y[h] * dy;
}

float dot3(int ix, int iy, int iz, float dx, float dy, float dz, std::uint32_t seed) {
    const float* g = gradients3[hash(std::uint32_t(ix), std::uint32_t(iy), std::uint32_t(iz), seed) % 12];
    return g[0] * dx + g[1] * dy + g[2] * dz;
}

}  // namespace

std::uint32_t hash(std::uint32_t x) {
    // A well-mixed 32-bit integer finaliser.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Each argument is folded into the running hash, so argument order matters. The finaliser maps 0
// to 0; the constants keep an all-zero call from starting there.
std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    std::uint32_t h = hash(a ^ 0x9e3779b9U);
    h = hash(h ^ b);
    h = hash(h ^ (c + 0x85ebca6bU));
    return hash(h ^ (d + 0xc2b2ae35U));
}

float random01(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, still below 1;
    // all 32 bits could round up to 1.
    return float(hash(a, b, c, d) >> 8) * (1.0f / 16777216.0f);
}

float gradient2(float x, float y, int period, std::uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float dx = x - fx, dy = y - fy;
    int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    int y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    float n00 = dot2(x0, y0, dx, dy, seed);
    float n10 = dot2(x1, y0, dx - 1.0f, dy, seed);
    float n01 = dot2(x0, y1, dx, dy - 1.0f, seed);
    float n11 = dot2(x1, y1, dx - 1.0f, dy - 1.0f, seed);
    float u = fade(dx), v = fade(dy);
    // At a cell centre each corner is sqrt(0.5) away, so unit gradients give at most 0.7071 there,
    // which the factor brings to 1.
    return 1.41421356f * lerp(lerp(n00, n10, u), lerp(n01, n11, u), v);
}

float gradient3(float x, float y, float z, std::uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = int(fx), iy = int(fy), iz = int(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    float u = fade(dx), v = fade(dy), w = fade(dz);
    // Indexed z, y, x, so the blends run along x first, then y, then z.
    float c[2][2][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                c[k][j][i] = dot3(ix + i, iy + j, iz + k, dx - float(i), dy - float(j), dz - float(k), seed);
    float a = lerp(lerp(c[0][0][0], c[0][0][1], u), lerp(c[0][1][0], c[0][1][1], u), v);
    float b = lerp(lerp(c[1][0][0], c[1][0][1], u), lerp(c[1][1][0], c[1][1][1], u), v);
    return lerp(a, b, w);
}

float fbm2(float x, float y, int octaves, int period, std::uint32_t seed, float gain) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * gradient2(x, y, period, seed + std::uint32_t(o) * 7919U);
        total += amplitude;
        amplitude *= gain;
        x *= 2.0f;
        y *= 2.0f;
        // Must double with the coordinates: a seam at x = 4 with period 4 lies at 8 in the next
        // octave, where the period is 8.
        if (period > 0) period *= 2;
    }
    // octaves must be at least 1, as total is the divisor; three octaves with gain 0.5 divide by
    // 1.75.
    return sum / total;
}

float fbm3(float x, float y, float z, int octaves, std::uint32_t seed, float gain) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * gradient3(x, y, z, seed + std::uint32_t(o) * 7919U);
        total += amplitude;
        amplitude *= gain;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
    }
    return sum / total;
}

float ridged2(float x, float y, int octaves, int period, std::uint32_t seed) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        float n = 1.0f - std::fabs(gradient2(x, y, period, seed + std::uint32_t(o) * 104729U));
        sum += amplitude * n * n;
        total += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        if (period > 0) period *= 2;
    }
    return sum / total;
}

float worley2(float x, float y, int period, std::uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    // A squared distance. The point's own cell holds a feature point within squared distance 2, so
    // this start value is always replaced.
    float best = 4.0f;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            // Wrapped indices choose the random offset, unwrapped ones the position: with period
            // 8, cell 8 reuses the offset of cell 0 but stays next to cell 7.
            int cx = wrap(ix + i, period), cy = wrap(iy + j, period);
            float px = float(ix + i) + random01(std::uint32_t(cx), std::uint32_t(cy), seed, 1);
            float py = float(iy + j) + random01(std::uint32_t(cx), std::uint32_t(cy), seed, 2);
            float d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d < best) best = d;
        }
    return std::sqrt(best);
}

}  // namespace Noise
