#include "cuda/DeferredRenderKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "assets/MaterialDescription.h"
#include "cuda/CommonDefs.h"
#include "cuda/DirectLight.h"
#include "cuda/ToneCurve.h"
#include "device/Avx2Code.h"
#include "device/FastMath.h"
#include "device/KernelInstructionSet.h"

using namespace device;

namespace {

constexpr float kSkyLightFactor = 3.0f;
constexpr float kMinimumDepthWeight = 0.05f;

RayCastTexel fetchHalfResolution(int hx, int hy, int halfWidth, int halfHeight) {
    if (hx < 0 || hy < 0 || hx >= halfWidth || hy >= halfHeight) return kOutsideRayCastTexel;
    return tex2D(gt_rayCastResults, float(hx) + 0.5f, float(hy) + 0.5f);
}

// One tap's share of the upsampling: its weight and weighted colour bytes.
// Normals are dotted as signed bytes; one scale turns the sum into N · Nk.
struct TapSum {
    float weight = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;  // in byte units

    void add(const RayCastTexel& tap, int nx, int ny, int nz, float D) {
        int dot = nx * texel::rayCastNormalByte(tap.x, 0) + ny * texel::rayCastNormalByte(tap.x, 1) +
                  nz * texel::rayCastNormalByte(tap.x, 2);
        if (dot <= 0) return;
        float closeness = 1.0f - std::fabs(texel::rayCastDepth(tap.y) - D);
        if (closeness < kMinimumDepthWeight) closeness = kMinimumDepthWeight;
        float w = float(dot) * (1.0f / (127.0f * 127.0f)) * closeness;
        weight += w;
        red += w * texel::toFloat(texel::rayCastRed(tap.x));
        green += w * texel::toFloat(texel::rayCastGreen(tap.y));
        blue += w * texel::toFloat(texel::rayCastBlue(tap.y));
    }
};

// Joint bilateral upsampling from five half-resolution taps, weighted by how
// alike their normals and depths are to the pixel's. False when every tap
// weighs nothing: the indirect term is then undefined.
bool upsampleIndirect(int x, int y, uint32_t normalWord, float D, float3* indirect) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const int hx = x / 2, hy = y / 2;
    const int nx = texel::signedByteOf(normalWord, 0), ny = texel::signedByteOf(normalWord, 1),
              nz = texel::signedByteOf(normalWord, 2);
    TapSum sum;
    const TextureBinding& bound = gt_rayCastResults.bound;
    if (hx >= 1 && hy >= 1 && hx + 1 < halfWidth && hy + 1 < halfHeight && hx + 1 < bound.width &&
        hy + 1 < bound.height) {
        // All five taps inside: read the three rows of the bound buffer directly.
        const RayCastTexel* row = reinterpret_cast<const RayCastTexel*>(bound.base + hy * bound.pitch) + hx;
        const RayCastTexel* above = reinterpret_cast<const RayCastTexel*>(bound.base + (hy + 1) * bound.pitch) + hx;
        const RayCastTexel* below = reinterpret_cast<const RayCastTexel*>(bound.base + (hy - 1) * bound.pitch) + hx;
        sum.add(row[0], nx, ny, nz, D);
        sum.add(row[1], nx, ny, nz, D);
        sum.add(*above, nx, ny, nz, D);
        sum.add(row[-1], nx, ny, nz, D);
        sum.add(*below, nx, ny, nz, D);
    } else {
        const int offsets[5][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (const auto& offset : offsets)
            sum.add(fetchHalfResolution(hx + offset[0], hy + offset[1], halfWidth, halfHeight), nx, ny, nz, D);
    }
    if (!(sum.weight > 0.0f)) return false;
    float inverse = 1.0f / (sum.weight * 255.0f);
    *indirect = make_float3(sum.red * inverse, sum.green * inverse, sum.blue * inverse);
    return true;
}

// Direct light and glow of a surface of material m with albedo c at P.
float3 directTerm(unsigned m, const float4& P, const float3& N, const float3& c) {
    if (m == kSkyMaterialIndex) return make_float3(kSkyLightFactor * c.x, kSkyLightFactor * c.y, kSkyLightFactor * c.z);
    // Outside the table, or no table uploaded yet (a frame before the materials
    // went to the device): the invalid material, magenta.
    const MaterialDescription* table = g_materials;
    if (m >= kMaterialCount || !table) return make_float3(1.0f, 0.0f, 1.0f);
    float3 L = directlight::lightSurface(P, N, c, true);
    const MaterialDescription& material = table[m];
    if (material.type == MaterialType::Glowing) {
        L.x += c.x * material.phongExponent;
        L.y += c.y * material.phongExponent;
        L.z += c.z * material.phongExponent;
    }
    return L;
}

// The tone curve is monotonic, so a channel's output byte is the number of byte
// thresholds it reaches; thresholds[b] is the least value whose byte is b. The
// kernel finds it by the bits of c: positive floats order as their bits, so the
// cells are runs of 2^kShift neighbouring floats, 128 to an octave, from a
// power of two at or below the first threshold to one above the last. A cell's
// word holds its first value's byte in the low eight bits and the next
// threshold's upper 24 bits above them; c passes that threshold when its own
// upper bits are greater, and only when they are equal does the threshold
// itself decide. No logarithm or exponential per channel, and the same bytes as
// the curve.
struct ToneMapTable {
    static constexpr int kShift = 16;
    float thresholds[257];
    int32_t firstBits = 0;           // the first cell's first value
    float first = 0.0f, end = 0.0f;  // the cells cover [first, end)
    std::vector<int32_t> words;

    ToneMapTable() {
        thresholds[0] = -INFINITY;
        for (int b = 1; b < 256; ++b) thresholds[b] = leastValueReaching(b);
        thresholds[256] = INFINITY;
        first = std::exp2(std::floor(std::log2(thresholds[1])));
        end = first;
        while (!(end > thresholds[255])) end *= 2.0f;
        firstBits = floatAsInt(first);
        const int32_t cells = (floatAsInt(end) - firstBits) >> kShift;
        words.resize(size_t(cells));
        for (int32_t cell = 0; cell < cells; ++cell) {
            const int32_t bits = firstBits + (cell << kShift);
            const int byte = byteBySearch(intAsFloat(bits));
            words[size_t(cell)] = (floatAsInt(thresholds[byte + 1]) & ~0xFF) | byte;
            assert(byteBySearch(intAsFloat(bits + (1 << kShift) - 1)) - byte <= 1 && "two thresholds in one cell");
        }
    }

    static int byteOf(float c) { return int(saturate(toneMapChannel(c)) * 255.0f); }

    static float leastValueReaching(int b) {
        float below = 0.0f, above = 16.0f;  // byteOf(16) is 255
        for (int i = 0; i < 60; ++i) {
            float middle = 0.5f * (below + above);
            if (middle == below || middle == above) break;
            (byteOf(middle) >= b ? above : below) = middle;
        }
        return above;
    }

    unsigned char byteBySearch(float c) const {
        int index = 0;
        for (int step = 128; step > 0; step >>= 1)  // index + step never passes 255
            if (c >= thresholds[index + step]) index += step;
        return static_cast<unsigned char>(index);
    }
};

const ToneMapTable& toneMapTable() {
    static const ToneMapTable table;
    return table;
}

// The kernel's steps over one lane, at the build's baseline.
namespace portable {
#include "device/LanesOfOne.inl"
#include "cuda/DeferredRenderKernel.inl"
}  // namespace portable

}  // namespace

unsigned char toneMappedByte(float c) { return static_cast<unsigned char>(portable::toneMappedBytes(toneMapTable(), c)); }

float toneMapChannel(float c) { return tonecurve::displayValue(c, fastPow); }

void deferredRenderPixel(int x, int y) {
    if (x >= int(g_uniforms->width) || y >= int(g_uniforms->height)) return;
    GeometryTexel texel = surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
    float4 P;
    int materialIndex;
    float3 N, c;
    float D;
    unpackGeomData(texel, x, y, &P, &materialIndex, &N, &c, &D);

    float3 indirect;
    if (!upsampleIndirect(x, y, texel.y, D, &indirect)) {
        // An undefined indirect term ends as black once clamped.
        surf2Dwrite(make_uchar4(0, 0, 0, 0), g_resultSurfRef, x * 4, y);
        return;
    }
    float3 L = directTerm(unsigned(materialIndex), P, N, c);
    float3 C = make_float3(indirect.x * c.x + L.x, indirect.y * c.y + L.y, indirect.z * c.z + L.z);
    surf2Dwrite(make_uchar4(toneMappedByte(C.x), toneMappedByte(C.y), toneMappedByte(C.z), 0), g_resultSurfRef, x * 4,
                y);
}

namespace {

// The glow factor of every material (0 for those that do not glow), read from
// the material table when a launch starts, so that a lane finds its own with
// one load.
float g_glowOfMaterial[kMaterialCount];

void readGlowFactors() {
    const MaterialDescription* table = g_materials;
    for (unsigned m = 0; m < kMaterialCount; ++m)
        g_glowOfMaterial[m] = table && table[m].type == MaterialType::Glowing ? table[m].phongExponent : 0.0f;
}

}  // namespace

// ---- Eight pixels of a row at once (AVX2) ------------------------------------------
//
// The same steps as deferredRenderPixel for the pixels x0 ... x0 + 7 of row y,
// one pixel per lane. Lanes past the image's right edge read its last pixel
// and write nothing. Where a lane needs what the fast forms do not cover (taps
// outside the half-resolution image, shadow taps at a map's border, surfaces
// the pass cannot address directly) that lane or the whole group takes the
// scalar steps. Every lane does the scalar form's operations in its order,
// without fused multiply-adds, so it makes the same bytes: a shadow-map
// moment compared with a depth must not tip the other way at an edge.

PYRELLE_AVX2_CODE_BEGIN
namespace {
namespace avx2 {

#include "device/LanesOfEight.inl"
#include "cuda/DeferredRenderKernel.inl"

struct Lanes {
    __m256 x, y, z;
};

inline __m256 splat(float v) { return _mm256_set1_ps(v); }

// a × b + c, rounded twice.
inline __m256 mulAdd(__m256 a, __m256 b, __m256 c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }

// (a.x b.x + a.y b.y) + a.z b.z
inline __m256 dot(const Lanes& a, const Lanes& b) {
    return mulAdd(a.z, b.z, mulAdd(a.x, b.x, _mm256_mul_ps(a.y, b.y)));
}

inline __m256 reciprocalSqrt(__m256 v) { return _mm256_div_ps(splat(1.0f), _mm256_sqrt_ps(v)); }

// Clamps to [0, 1]; NaN becomes 0.
inline __m256 saturate8(__m256 v) { return _mm256_max_ps(_mm256_min_ps(splat(1.0f), v), _mm256_setzero_ps()); }

// Bytes 0, 1 and 2 of each word as signed values over 127, or as unsigned over 255.
inline __m256 signedByte(__m256i word, int byte) {
    __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(word, 24 - 8 * byte), 24);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(b), splat(1.0f / 127.0f));
}
inline __m256 unsignedByte(__m256i word, int byte) {
    __m256i b = _mm256_and_si256(_mm256_srli_epi32(word, 8 * byte), _mm256_set1_epi32(0xFF));
    return _mm256_cvtepi32_ps(b);  // in byte units
}

inline bool any(__m256 mask) { return _mm256_movemask_ps(mask) != 0; }

// Loads are cheaper than gathers: where each lane's data lies side by side in
// memory, the lanes' vectors are loaded whole and turned into one vector per
// element. out[k] holds element k of the four floats at each lane's address.
inline void transposeFour(const float* const at[8], __m256 out[4]) {
    __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[0])), _mm_loadu_ps(at[4]), 1);
    __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[1])), _mm_loadu_ps(at[5]), 1);
    __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[2])), _mm_loadu_ps(at[6]), 1);
    __m256 d = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[3])), _mm_loadu_ps(at[7]), 1);
    __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    out[0] = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
    out[3] = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
}

// The same for eight floats at each lane's address.
inline void transposeEight(const float* const at[8], __m256 out[8]) {
    __m256 r[8];
    for (int lane = 0; lane < 8; ++lane) r[lane] = _mm256_loadu_ps(at[lane]);
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        out[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// What the group's lanes need from their G-buffer texels.
struct Surface {
    Lanes P, N, c;
    __m256 D;
    __m256i normalWord;  // the packed normal, as the upsampling weighs it
    __m256i material;
};

// The four words of each lane's G-buffer texel. A whole group of eight pixels
// side by side is loaded; a group cut by the image's edge is gathered.
void geometryWords(const uint32_t* geometryRow, __m256i xs, bool wholeGroup, __m256i words[4]) {
    if (wholeGroup) {
        const float* first = reinterpret_cast<const float*>(geometryRow) + 4 * _mm256_extract_epi32(xs, 0);
        const float* at[8];
        for (int lane = 0; lane < 8; ++lane) at[lane] = first + 4 * lane;
        __m256 out[4];
        transposeFour(at, out);
        for (int k = 0; k < 4; ++k) words[k] = _mm256_castps_si256(out[k]);
        return;
    }
    __m256i index = _mm256_slli_epi32(xs, 2);
    for (int k = 0; k < 4; ++k)
        words[k] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(geometryRow) + k, index, 4);
}

Surface decodeSurface(const uint32_t* geometryRow, __m256i xs, bool wholeGroup, int y) {
    const CudaUniforms& u = *g_uniforms;
    __m256i words[4];
    geometryWords(geometryRow, xs, wholeGroup, words);
    const __m256i w0 = words[0], w1 = words[1], w2 = words[2];
    Surface s;
    s.normalWord = w1;
    s.material = words[3];
    s.D = _mm256_castsi256_ps(w0);
    s.N = {signedByte(w1, 0), signedByte(w1, 1), signedByte(w1, 2)};
    const __m256 byteScale = splat(1.0f / 255.0f);
    s.c = {_mm256_mul_ps(unsignedByte(w2, 0), byteScale), _mm256_mul_ps(unsignedByte(w2, 1), byteScale),
           _mm256_mul_ps(unsignedByte(w2, 2), byteScale)};

    // The viewing ray through each pixel's centre, as unpackGeomData makes it.
    __m256 sx = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), splat(0.5f)),
                                            splat(2.0f / float(u.width))),
                              splat(1.0f));
    float t = (float(y) + 0.5f) * (2.0f / float(u.height)) - 1.0f;
    Lanes d = {_mm256_add_ps(mulAdd(sx, splat(u.axisU.x), splat(t * u.axisV.x)), splat(u.axisW.x)),
               _mm256_add_ps(mulAdd(sx, splat(u.axisU.y), splat(t * u.axisV.y)), splat(u.axisW.y)),
               _mm256_add_ps(mulAdd(sx, splat(u.axisU.z), splat(t * u.axisV.z)), splat(u.axisW.z))};
    __m256 along = _mm256_mul_ps(s.D, reciprocalSqrt(dot(d, d)));
    s.P = {mulAdd(d.x, along, splat(u.cameraPosition.x)), mulAdd(d.y, along, splat(u.cameraPosition.y)),
           mulAdd(d.z, along, splat(u.cameraPosition.z))};
    return s;
}

// ---- Indirect light ----

// (Plain data: an implicit constructor would be built without AVX.)
struct IndirectSum {
    __m256 weight;
    Lanes colour;
};

// The two words of each lane's tap: the ray-cast texel at word index `index`
// of `row`, or, for a whole group, of texel firstTexel + lane / 2: four texels
// side by side, each shared by two neighbouring lanes, in one load.
struct TapWords {
    __m256i w0, w1;
};

inline TapWords tapWords(const uint32_t* row, __m256i index, bool wholeGroup, int firstTexel) {
    if (wholeGroup) {
        __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * firstTexel));
        return {_mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6)),
                _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7))};
    }
    return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(row), index, 4),
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(row) + 1, index, 4)};
}

// The pixel's normal bytes as pairs of 16-bit numbers, ready for a tap's:
// bytes 0 and 2 in one word, byte 1 (beside a zero) in the other.
struct NormalPairs {
    __m256i evenBytes, oddBytes;
};

inline NormalPairs normalPairs(__m256i normalWord) {
    __m256i odd = _mm256_srai_epi16(normalWord, 8);
    return {_mm256_srai_epi16(_mm256_slli_epi16(normalWord, 8), 8),
            _mm256_and_si256(odd, _mm256_set1_epi32(0xFFFF))};  // drops byte 3
}

// One tap per lane.
inline __attribute__((always_inline)) void addTap(IndirectSum& sum, const TapWords& tap, const NormalPairs& normal, __m256 D) {
    const __m256i w0 = tap.w0, w1 = tap.w1;
    // The signed-byte dot product is a whole number: exact in floats.
    const __m256i even = _mm256_srai_epi16(_mm256_slli_epi16(w0, 8), 8), odd = _mm256_srai_epi16(w0, 8);
    __m256 dotBytes = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_madd_epi16(even, normal.evenBytes), _mm256_madd_epi16(odd, normal.oddBytes)));
    __m256 facing = _mm256_cmp_ps(dotBytes, _mm256_setzero_ps(), _CMP_GT_OQ);
    __m256 depth = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w1, 16)), splat(texel::kDepthUnit));
    __m256 apart = _mm256_andnot_ps(splat(-0.0f), _mm256_sub_ps(depth, D));
    __m256 closeness = _mm256_max_ps(_mm256_sub_ps(splat(1.0f), apart), splat(kMinimumDepthWeight));
    __m256 w = _mm256_and_ps(facing, _mm256_mul_ps(_mm256_mul_ps(dotBytes, splat(1.0f / (127.0f * 127.0f))), closeness));
    sum.weight = _mm256_add_ps(sum.weight, w);
    sum.colour.x = mulAdd(w, _mm256_cvtepi32_ps(_mm256_srli_epi32(w0, 24)), sum.colour.x);
    sum.colour.y = mulAdd(w, unsignedByte(w1, 0), sum.colour.y);
    sum.colour.z = mulAdd(w, unsignedByte(w1, 1), sum.colour.z);
}

// The upsampled indirect light of each lane and a mask of the lanes where it
// is defined. Rows and columns wholly inside the bound buffer are gathered;
// other groups take the scalar upsampling lane by lane.
__m256 upsampleIndirect8(__m256i xs, bool wholeGroup, int y, const Surface& s, Lanes* indirect) {
    const int halfWidth = g_uniforms->width / 2, halfHeight = g_uniforms->height / 2;
    const TextureBinding& bound = gt_rayCastResults.bound;
    const int hy = y / 2;
    const int firstHx = _mm256_extract_epi32(xs, 0) / 2, lastHx = _mm256_extract_epi32(xs, 7) / 2;
    if (!(firstHx >= 1 && hy >= 1 && lastHx + 1 < halfWidth && hy + 1 < halfHeight && lastHx + 1 < bound.width &&
          hy + 1 < bound.height)) {
        alignas(32) float D[8], r[8], g[8], b[8], ok[8];
        alignas(32) int x[8];
        alignas(32) uint32_t normalWords[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(normalWords), s.normalWord);
        _mm256_store_ps(D, s.D);
        _mm256_store_si256(reinterpret_cast<__m256i*>(x), xs);
        for (int lane = 0; lane < 8; ++lane) {
            float3 value;
            bool defined = upsampleIndirect(x[lane], y, normalWords[lane], D[lane], &value);
            r[lane] = defined ? value.x : 0.0f;
            g[lane] = defined ? value.y : 0.0f;
            b[lane] = defined ? value.z : 0.0f;
            ok[lane] = defined ? uintAsFloat(0xFFFFFFFFu) : 0.0f;
        }
        *indirect = {_mm256_load_ps(r), _mm256_load_ps(g), _mm256_load_ps(b)};
        return _mm256_load_ps(ok);
    }
    const NormalPairs normal = normalPairs(s.normalWord);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(bound.base + hy * bound.pitch);
    const uint32_t* above = reinterpret_cast<const uint32_t*>(bound.base + (hy + 1) * bound.pitch);
    const uint32_t* below = reinterpret_cast<const uint32_t*>(bound.base + (hy - 1) * bound.pitch);
    // Word index of texel hx in a row: 2 hx, with hx = x / 2.
    __m256i centre = _mm256_slli_epi32(_mm256_srli_epi32(xs, 1), 1);
    IndirectSum sum;
    sum.weight = _mm256_setzero_ps();
    sum.colour = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    const __m256i two = _mm256_set1_epi32(2);
    addTap(sum, tapWords(row, centre, wholeGroup, firstHx), normal, s.D);
    addTap(sum, tapWords(row, _mm256_add_epi32(centre, two), wholeGroup, firstHx + 1), normal, s.D);
    addTap(sum, tapWords(above, centre, wholeGroup, firstHx), normal, s.D);
    addTap(sum, tapWords(row, _mm256_sub_epi32(centre, two), wholeGroup, firstHx - 1), normal, s.D);
    addTap(sum, tapWords(below, centre, wholeGroup, firstHx), normal, s.D);
    __m256 defined = _mm256_cmp_ps(sum.weight, _mm256_setzero_ps(), _CMP_GT_OQ);
    __m256 inverse = _mm256_div_ps(splat(1.0f), _mm256_mul_ps(sum.weight, splat(255.0f)));
    *indirect = {_mm256_mul_ps(sum.colour.x, inverse), _mm256_mul_ps(sum.colour.y, inverse),
                 _mm256_mul_ps(sum.colour.z, inverse)};
    return defined;
}

// ---- Direct light ----

// Chebyshev's visibility of depth z from moments (m1, m2), with the bleeding cut.
inline __m256 momentVisibility8(__m256 m1, __m256 m2, __m256 z) {
    __m256 variance = _mm256_max_ps(_mm256_sub_ps(m2, _mm256_mul_ps(m1, m1)), splat(directlight::kMinimumVariance));
    __m256 d = _mm256_sub_ps(z, m1);
    __m256 pMax = _mm256_div_ps(variance, _mm256_add_ps(variance, _mm256_mul_ps(d, d)));
    __m256 partly = saturate8(_mm256_mul_ps(_mm256_sub_ps(pMax, splat(directlight::kLightBleedingCut)),
                                            splat(1.0f / (1.0f - directlight::kLightBleedingCut))));
    __m256 lit = _mm256_cmp_ps(m1, z, _CMP_NLT_UQ);  // not (m1 < z): no deeper than the mean occluder
    return _mm256_blendv_ps(partly, splat(1.0f), lit);
}

// Texel moments of eight lanes.
struct Moments {
    __m256 m1, m2;
};

// The twelve texels of each lane's 4 x 4 block that the five taps read (all
// but the corners), from the float index `origin` of the block's first texel.
// A row's texels lie side by side: each lane's row is loaded whole.
inline void loadBlock(const float* base, __m256i origin, int rowFloats, Moments t[4][4]) {
    alignas(32) int first[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(first), origin);
    const float* at[8];
    for (int r = 1; r <= 2; ++r) {  // columns 0 to 3
        for (int lane = 0; lane < 8; ++lane) at[lane] = base + first[lane] + r * rowFloats;
        __m256 out[8];
        transposeEight(at, out);
        for (int c = 0; c < 4; ++c) t[r][c] = {out[2 * c], out[2 * c + 1]};
    }
    for (int r = 0; r <= 3; r += 3) {  // columns 1 and 2
        for (int lane = 0; lane < 8; ++lane) at[lane] = base + first[lane] + r * rowFloats + 2;
        __m256 out[4];
        transposeFour(at, out);
        t[r][1] = {out[0], out[1]};
        t[r][2] = {out[2], out[3]};
    }
}

inline __m256 lerp8(__m256 a, __m256 b, __m256 f) { return mulAdd(_mm256_sub_ps(b, a), f, a); }

// One linear tap: the 2 x 2 texels a (top left), b, c (below a), d, weighted by fx, fy.
inline __m256 linearTapVisibility(const Moments& a, const Moments& b, const Moments& c, const Moments& d, __m256 fx,
                                  __m256 fy, __m256 z) {
    __m256 top1 = lerp8(a.m1, b.m1, fx), top2 = lerp8(a.m2, b.m2, fx);
    __m256 bottom1 = lerp8(c.m1, d.m1, fx), bottom2 = lerp8(c.m2, d.m2, fx);
    return momentVisibility8(lerp8(top1, bottom1, fy), lerp8(top2, bottom2, fy), z);
}

// One light's five taps for the lanes of a group whose 4 x 4 texel block lies
// inside its map: (x, y) in texel units minus one half, depth z.
struct TapJob {
    const TextureBinding* map;
    __m256 x, y, z;
};

// The mean visibility of each job's five linear taps. The taps share the block
// and their fractional weights, as the scalar form does. The jobs' work is
// interleaved stage by stage: one light's chain of loads, blends and divisions
// is long, and two side by side keep the processor busy while each waits.
template <int N>
void fiveTaps(const TapJob* jobs, __m256* visibility) {
    __m256 fx[N], fy[N];
    Moments t[N][4][4];  // [job][row][column] of the block; the corners are not used
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const TextureBinding& b = *jobs[j].map;
        __m256i ix = _mm256_cvttps_epi32(jobs[j].x), iy = _mm256_cvttps_epi32(jobs[j].y);
        fx[j] = _mm256_sub_ps(jobs[j].x, _mm256_cvtepi32_ps(ix));
        fy[j] = _mm256_sub_ps(jobs[j].y, _mm256_cvtepi32_ps(iy));
        const int rowFloats = int(b.pitch / ptrdiff_t(sizeof(float)));
        // Float index of texel (ix - 1, iy - 1)'s first moment.
        __m256i origin = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, _mm256_set1_epi32(1)),
                                                             _mm256_set1_epi32(rowFloats)),
                                          _mm256_slli_epi32(_mm256_sub_epi32(ix, _mm256_set1_epi32(1)), 1));
        loadBlock(reinterpret_cast<const float*>(b.base), origin, rowFloats, t[j]);
    }
    // Each tap blends the 2 x 2 texels whose first is (column c, row r), in the
    // scalar form's order: (1, 1), (2, 1), (0, 1), (1, 2), (1, 0).
    const int taps[5][2] = {{1, 1}, {2, 1}, {0, 1}, {1, 2}, {1, 0}};
    __m256 sum[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) sum[j] = _mm256_setzero_ps();
    for (const auto& tap : taps) {
        const int c = tap[0], r = tap[1];
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j)
            sum[j] = _mm256_add_ps(sum[j], linearTapVisibility(t[j][r][c], t[j][r][c + 1], t[j][r + 1][c],
                                                               t[j][r + 1][c + 1], fx[j], fy[j], jobs[j].z));
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) visibility[j] = _mm256_mul_ps(splat(0.2f), sum[j]);
}

// One light as the lanes of a group see it.
struct LightView {
    __m256 lit;           // inside its frustum, in front, facing it and valid
    __m256 u, v, z;       // shadow-map coordinates and depth
    __m256 facing, r2;    // N · l and |l|²
    __m256 fast;          // lit lanes whose taps lie inside the map's inner block range
    __m256 shadow;
};

// Row k of a column-major 4 x 4 matrix times (P, 1).
inline __m256 matrixRow(const float* m, int k, const Lanes& P) {
    return _mm256_add_ps(mulAdd(splat(m[8 + k]), P.z, mulAdd(splat(m[k]), P.x, _mm256_mul_ps(splat(m[4 + k]), P.y))),
                         splat(m[12 + k]));
}

LightView viewOfLight(unsigned i, const Surface& s, __m256 active) {
    const CudaLight& light = g_lights[i];
    const float* m = light.viewProjection;
    __m256 clipX = matrixRow(m, 0, s.P), clipY = matrixRow(m, 1, s.P), clipZ = matrixRow(m, 2, s.P),
           clipW = matrixRow(m, 3, s.P);
    __m256 inverseW = _mm256_div_ps(splat(1.0f), clipW);
    __m256 a = _mm256_mul_ps(clipX, inverseW), b = _mm256_mul_ps(clipY, inverseW);
    __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(a, splat(-1.0f), _CMP_GE_OQ), _mm256_cmp_ps(a, splat(1.0f), _CMP_LE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(b, splat(-1.0f), _CMP_GE_OQ), _mm256_cmp_ps(b, splat(1.0f), _CMP_LE_OQ)));
    Lanes l = {_mm256_sub_ps(splat(light.position[0]), s.P.x), _mm256_sub_ps(splat(light.position[1]), s.P.y),
               _mm256_sub_ps(splat(light.position[2]), s.P.z)};
    LightView view;
    view.facing = dot(s.N, l);
    view.r2 = dot(l, l);
    view.lit = _mm256_and_ps(_mm256_and_ps(active, inside),
                             _mm256_and_ps(_mm256_cmp_ps(clipZ, _mm256_setzero_ps(), _CMP_NLT_UQ),
                                           _mm256_cmp_ps(view.facing, _mm256_setzero_ps(), _CMP_GT_OQ)));
    view.u = mulAdd(a, splat(0.5f), splat(0.5f));
    view.v = mulAdd(b, splat(0.5f), splat(0.5f));
    view.z = clipW;
    view.fast = _mm256_setzero_ps();
    view.shadow = _mm256_setzero_ps();
    return view;
}

// The taps' job for a light's fast lanes, or false when it has none. Lanes
// outside the block's range read a safe block and are dropped.
bool tapJobOf(unsigned i, LightView& view, TapJob* job) {
    const TextureReference<float2>& t = g_shadowMapsTexRefs[i];
    const TextureBinding& b = t.bound;
    if (!(t.normalized && t.filterMode == cudaFilterModeLinear && b.width == 1024 && b.height == 1024)) return false;
    __m256 x = _mm256_sub_ps(_mm256_mul_ps(view.u, splat(b.widthF)), splat(0.5f));
    __m256 y = _mm256_sub_ps(_mm256_mul_ps(view.v, splat(b.heightF)), splat(0.5f));
    __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(x, splat(1.0f), _CMP_GE_OQ), _mm256_cmp_ps(x, splat(float(b.width - 3)), _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(y, splat(1.0f), _CMP_GE_OQ), _mm256_cmp_ps(y, splat(float(b.height - 3)), _CMP_LT_OQ)));
    view.fast = _mm256_and_ps(inside, view.lit);
    if (!any(view.fast)) return false;
    *job = {&b, _mm256_blendv_ps(splat(1.0f), x, view.fast), _mm256_blendv_ps(splat(1.0f), y, view.fast), view.z};
    return true;
}

// Shadow factors of the lit lanes of every light (others get 0): the fast
// lanes' taps two lights at a time, then the rest one lane at a time.
void shadowFactors(LightView* views, unsigned count) {
    TapJob jobs[kMaxLights];
    unsigned owner[kMaxLights];
    unsigned jobCount = 0;
    for (unsigned i = 0; i < count; ++i)
        if (any(views[i].lit) && tapJobOf(i, views[i], &jobs[jobCount])) owner[jobCount++] = i;
    __m256 visibility[kMaxLights];
    unsigned j = 0;
    for (; j + 2 <= jobCount; j += 2) fiveTaps<2>(&jobs[j], &visibility[j]);
    for (; j < jobCount; ++j) fiveTaps<1>(&jobs[j], &visibility[j]);
    for (j = 0; j < jobCount; ++j) views[owner[j]].shadow = _mm256_and_ps(views[owner[j]].fast, visibility[j]);

    for (unsigned i = 0; i < count; ++i) {
        int slow = _mm256_movemask_ps(_mm256_andnot_ps(views[i].fast, views[i].lit));
        if (!slow) continue;
        alignas(32) float us[8], vs[8], zs[8], out[8];
        _mm256_store_ps(us, views[i].u);
        _mm256_store_ps(vs, views[i].v);
        _mm256_store_ps(zs, views[i].z);
        _mm256_store_ps(out, views[i].shadow);
        for (int lane = 0; lane < 8; ++lane)
            if (slow & (1 << lane)) out[lane] = directlight::shadowFactor(i, us[lane], vs[lane], zs[lane], true);
        views[i].shadow = _mm256_load_ps(out);
    }
}

// The lights' share of c × max(0, g × s × (N · l̂)) for the lanes in `active`.
Lanes lightSurface8(const Surface& s, __m256 active) {
    Lanes L = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    const unsigned count = std::min<unsigned>(g_lightsCount, kMaxLights);
    LightView views[kMaxLights];
    for (unsigned i = 0; i < count; ++i) views[i] = viewOfLight(i, s, active);
    shadowFactors(views, count);
    for (unsigned i = 0; i < count; ++i) {
        const LightView& view = views[i];
        if (!any(view.lit)) continue;
        __m256 g = i == 0 ? splat(directlight::strengthOf(i)) : _mm256_div_ps(splat(directlight::strengthOf(i)), view.r2);
        __m256 e = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(g, view.shadow), view.facing), reciprocalSqrt(view.r2));
        // Negative and NaN contributions count as none.
        e = _mm256_and_ps(view.lit, _mm256_and_ps(e, _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_GE_OQ)));
        L.x = mulAdd(s.c.x, e, L.x);
        L.y = mulAdd(s.c.y, e, L.y);
        L.z = mulAdd(s.c.z, e, L.z);
    }
    return L;
}

// Direct light and glow of every lane: the sky, magenta for an invalid
// material, else the lights and the material's glow.
Lanes directTerm8(const Surface& s) {
    const __m256i sky = _mm256_cmpeq_epi32(s.material, _mm256_set1_epi32(int(kSkyMaterialIndex)));
    // Unsigned m < 100: the signed comparison after flipping the sign bits.
    const __m256i flip = _mm256_set1_epi32(int(0x80000000u));
    // Without a table (a frame before the materials reach the device) no
    // material is valid: every surface is magenta, as in the scalar form.
    const MaterialDescription* table = g_materials;
    const __m256 valid =
        table ? _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(int(kMaterialCount ^ 0x80000000u)),
                                                       _mm256_xor_si256(s.material, flip)))
              : _mm256_setzero_ps();
    Lanes L = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    if (any(valid)) {
        L = lightSurface8(s, valid);
        // Valid lanes only read the launch's glow factors.
        __m256 glowFactor = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), g_glowOfMaterial, s.material, valid, 4);
        L.x = mulAdd(s.c.x, glowFactor, L.x);
        L.y = mulAdd(s.c.y, glowFactor, L.y);
        L.z = mulAdd(s.c.z, glowFactor, L.z);
    }
    const __m256 skyMask = _mm256_castsi256_ps(sky);
    const __m256 invalid = _mm256_andnot_ps(_mm256_or_ps(skyMask, valid), _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    const __m256 three = splat(kSkyLightFactor);
    L.x = _mm256_blendv_ps(_mm256_blendv_ps(L.x, splat(1.0f), invalid), _mm256_mul_ps(three, s.c.x), skyMask);
    L.y = _mm256_blendv_ps(_mm256_blendv_ps(L.y, _mm256_setzero_ps(), invalid), _mm256_mul_ps(three, s.c.y), skyMask);
    L.z = _mm256_blendv_ps(_mm256_blendv_ps(L.z, splat(1.0f), invalid), _mm256_mul_ps(three, s.c.z), skyMask);
    return L;
}

// ---- The group ----

void shadeEight(int x0, int y, int count) {
    const int width = g_uniforms->width;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i xs = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(x0), lane), _mm256_set1_epi32(width - 1));
    const uint32_t* geometryRow = reinterpret_cast<const uint32_t*>(g_geometry0SurfRef.base + y * g_geometry0SurfRef.pitch);
    // Pixels x0 ... x0 + 7 all inside the image, x0 even (a multiple of eight).
    const bool wholeGroup = count == 8;
    Surface s = decodeSurface(geometryRow, xs, wholeGroup, y);

    Lanes indirect;
    __m256 defined = upsampleIndirect8(xs, wholeGroup, y, s, &indirect);
    __m256i colour = _mm256_setzero_si256();
    if (any(defined)) {
        Lanes L = directTerm8(s);
        const ToneMapTable& toneMap = toneMapTable();
        __m256i r = toneMappedBytes(toneMap, {mulAdd(indirect.x, s.c.x, L.x)}).v;
        __m256i g = toneMappedBytes(toneMap, {mulAdd(indirect.y, s.c.y, L.y)}).v;
        __m256i b = toneMappedBytes(toneMap, {mulAdd(indirect.z, s.c.z, L.z)}).v;
        colour = _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16)));
        // An undefined indirect term ends as black once clamped.
        colour = _mm256_and_si256(colour, _mm256_castps_si256(defined));
    }
    __m256i store = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(g_resultSurfRef.base + y * g_resultSurfRef.pitch) + x0, store, colour);
}

}  // namespace avx2
}  // namespace

void toneMappedBytesOfEight(const float c[8], unsigned char bytes[8]) {
    alignas(32) int32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), avx2::toneMappedBytes(toneMapTable(), {_mm256_loadu_ps(c)}).v);
    for (int lane = 0; lane < 8; ++lane) bytes[lane] = static_cast<unsigned char>(out[lane]);
}
PYRELLE_AVX2_CODE_END

namespace {

// Whether both surfaces hold every pixel of row y, so a group can address them
// directly; otherwise its pixels take the scalar path, which reports the fault.
bool rowAddressable(int y, int width) {
    return y < g_geometry0SurfRef.height && y < g_resultSurfRef.height && g_geometry0SurfRef.widthBytes >= width * 16 &&
           g_resultSurfRef.widthBytes >= width * 4 && g_geometry0SurfRef.base && g_resultSurfRef.base;
}

// Every pixel of row y, eight at a time from the left: the G-buffer row is read
// front to back, which the memory system streams best.
void shadeRow(int y) {
    const int width = int(g_uniforms->width);
    if (y >= int(g_uniforms->height)) return;
    if (!rowAddressable(y, width)) {
        for (int x = 0; x < width; ++x) deferredRenderPixel(x, y);
        return;
    }
    const char* geometryRow = reinterpret_cast<const char*>(g_geometry0SurfRef.base + y * g_geometry0SurfRef.pitch);
    for (int x = 0; x < width; x += 8) {
        // The G-buffer row is read as gathers, which the hardware does not
        // stream ahead of: fetch the lines four groups on.
        if (x + 32 < width) {
            _mm_prefetch(geometryRow + (x + 32) * 16, _MM_HINT_T0);
            _mm_prefetch(geometryRow + (x + 32) * 16 + 64, _MM_HINT_T0);
        }
        avx2::shadeEight(x, y, std::min(8, width - x));
    }
}

}  // namespace

cudaError launchDeferredRenderKernel(int width, int height) {
    if (activeKernelInstructionSet() == KernelInstructionSet::Avx2) {
        readGlowFactors();
        // One thread per image row; blocks of eight rows. An empty image is
        // refused as the per-pixel launch refuses it.
        dim3 grid(width > 0 ? 1u : 0u, (unsigned(height) + 7) / 8, 1);
        return launch(grid, dim3(1, 8, 1), [](const ThreadContext& t) { shadeRow(t.globalY()); });
    }
    dim3 block(16, 8, 1);
    dim3 grid((unsigned(width) + 15) / 16, (unsigned(height) + 7) / 8, 1);
    return launch(grid, block, [](const ThreadContext& t) { deferredRenderPixel(t.globalX(), t.globalY()); });
}
