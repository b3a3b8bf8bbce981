/*
 * Paints the surface pictures procedurally, each as a function of the texture coordinate that
 * Image::fill evaluates per pixel. The patterned ones pick a material by position, work out the
 * distance to the nearest joint in texture units, and blend a joint colour over the result with
 * jointMask. The stone and wood helpers, marble, porphyry and woodGrain, are shared between
 * pictures and vary by style, seed or plank number. Nothing is kept between calls, and the seeds
 * are constants, so the noise inputs for a given size are the same on each run.
 */
#include "MaterialTextures.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "Noise.h"

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace MaterialTextures {
namespace {

constexpr float twoPi = 6.28318530717958647692f;

// Tints and noise can push a channel outside [0, 1], so the clamp comes last, once the colour is
// complete.
vec4 opaque(vec3 c) { return vec4(glm::clamp(c, vec3(0.0f), vec3(1.0f)), 1.0f); }

// Based on floor, so negative input wraps upwards too: -0.25 gives 0.75. The plank joints in
// woodCeiling need this.
float fract(float x) { return x - std::floor(x); }

// Veined marble over the unit square; `cells` sets the scale and must be an
// integer so the result tiles. The veins run along the direction (a, b).
struct MarbleStyle {
    // The base colour runs between light and dark; vein is painted over it. Styles are filled in
    // by position, so the field order matters.
    vec3 light, dark, vein;
    int cells;
    int a, b;
    float turbulence;
    float veinSharpness;
    std::uint32_t seed;
};

// Builds a cloudy base, lays bent main veins and fine cracks over it, and returns an unclamped
// colour. Each noise layer adds its own offset to the style's seed, up to 29, so styles need seeds
// further apart than that to avoid sharing a layer.
vec3 marble(vec2 uv, const MarbleStyle& s) {
    float x = uv.x * float(s.cells), y = uv.y * float(s.cells);
    float cloud = Noise::fbm2(x, y, 5, s.cells, s.seed);
    // Halving the coordinates halves the period as well: with 4 cells, x * 0.5 spans 2 units and
    // the period is 2. The constant offsets only slide the pattern.
    float warp = Noise::fbm2(x * 0.5f + 3.1f, y * 0.5f + 7.7f, 3, std::max(1, s.cells / 2), s.seed + 11);
    // Main veins: soft-edged bands bent by the noise, fading in and out along their length.
    float phase = twoPi * (float(s.a) * uv.x + float(s.b) * uv.y) + 0.45f * s.turbulence * (cloud + warp);
    // A vein sits where the sine crosses zero, twice per turn of the phase. Whole numbers for a
    // and b give whole turns across the unit square, so opposite edges meet: a = 2 gives four
    // crossings along u before the noise bends them.
    float across = std::sin(phase);
    float width = 0.5f + 0.5f * Noise::fbm2(x * 0.7f, y * 0.7f, 2, std::max(1, s.cells), s.seed + 17);
    // A larger width value steepens the falloff and so thins the vein. With sharpness 10 and width
    // 0.5 the factor is 60, so across = 0.1 leaves exp(-0.6), about 0.55.
    float vein = std::exp(-across * across * s.veinSharpness * (3.0f + 6.0f * width));
    vein *=
        glm::smoothstep(-0.35f, 0.25f, Noise::fbm2(x * 0.5f, y * 0.5f, 2, std::max(1, s.cells / 2), s.seed + 19));
    // Fine cracks.
    float fine = Noise::ridged2(x * 1.5f, y * 1.5f, 4, s.cells * 3 / 2 > 0 ? s.cells * 3 / 2 : 1, s.seed + 23);
    // The high power keeps only the crests of the ridged noise: 0.9 drops to about 0.15, then to
    // 0.07 after scaling. Taking the maximum lets a crack cross a main vein without brightening
    // it.
    vein = std::max(vein, 0.45f * std::pow(fine, 18.0f));
    vec3 base = glm::mix(s.light, s.dark, glm::smoothstep(-0.6f, 0.8f, cloud));
    float speckle = Noise::fbm2(x * 16.0f, y * 16.0f, 2, s.cells * 16, s.seed + 29);
    base *= 0.985f + 0.03f * speckle;
    return glm::mix(base, s.vein, glm::clamp(vein, 0.0f, 1.0f));
}

// After the three colours come cells, a, b, turbulence, sharpness and seed.
const MarbleStyle whiteMarbleStyle{
    {0.90f, 0.89f, 0.86f}, {0.80f, 0.79f, 0.77f}, {0.56f, 0.57f, 0.60f}, 4, 2, 1, 4.5f, 10.0f, 101};
const MarbleStyle greyMarbleStyle{
    {0.46f, 0.47f, 0.50f}, {0.33f, 0.34f, 0.37f}, {0.78f, 0.78f, 0.80f}, 8, 3, 5, 5.0f, 16.0f, 202};
const MarbleStyle greenMarbleStyle{
    {0.14f, 0.30f, 0.22f}, {0.06f, 0.17f, 0.12f}, {0.80f, 0.86f, 0.80f}, 4, 1, 2, 6.0f, 18.0f, 303};
const MarbleStyle siennaMarbleStyle{
    {0.80f, 0.64f, 0.34f}, {0.70f, 0.52f, 0.26f}, {0.45f, 0.30f, 0.18f}, 8, 5, 2, 5.0f, 14.0f, 404};

// Red porphyry: deep red with pale feldspar specks.
vec3 porphyry(vec2 uv) {
    float x = uv.x * 16.0f, y = uv.y * 16.0f;
    float cloud = Noise::fbm2(x, y, 4, 16, 505);
    vec3 base = glm::mix(vec3(0.46f, 0.13f, 0.11f), vec3(0.36f, 0.09f, 0.08f), 0.5f + 0.5f * cloud);
    // 180 cells per side with a matching period. Values below 0.10 become full specks and fade out
    // by 0.22.
    float speck = Noise::worley2(uv.x * 180.0f, uv.y * 180.0f, 180, 506);
    float pale = 1.0f - glm::smoothstep(0.10f, 0.22f, speck);
    return glm::mix(base, vec3(0.78f, 0.62f, 0.55f), 0.8f * pale);
}

// Thin dark joint wherever `distance` (in texture units) is below the half width.
float jointMask(float distance, float halfWidth, float pixel) {
    // The edge is softened by one pixel either way, which keeps thin joints from turning jagged.
    // With a half width of 0.0012 and size 1024, the mask is full below about 0.0002 and gone
    // above 0.0022.
    return 1.0f - glm::smoothstep(halfWidth - pixel, halfWidth + pixel, distance);
}

vec3 jointColour() { return vec3(0.26f, 0.25f, 0.23f); }

}  // namespace

// ---- Court paving: border band, white field with roundels, porphyry diamond ----

Image courtFloor(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        vec2 d = uv - vec2(0.5f);
        // Three distance measures from the centre: square is constant along squares and reaches
        // 0.5 at the border, diamond along diamonds, radius along circles.
        float square = std::max(std::fabs(d.x), std::fabs(d.y));
        float diamond = std::fabs(d.x) + std::fabs(d.y);
        float radius = glm::length(d);
        // Taking absolute values folds the four quadrants into one, so a single test draws four
        // roundels, centred at 0.2 and 0.8 on each axis.
        vec2 corner = glm::abs(d) - vec2(0.3f);
        float roundel = glm::length(corner);

        vec3 colour;
        float edge;  // distance to the nearest joint of this piece
        // The tests run from the border band to the centre and then outwards, so each later branch
        // relies on the earlier ones having failed. When a radius changes, the matching limit in
        // the neighbouring branch and in both edge formulas must change with it.
        if (square > 0.43f) {
            colour = marble(uv, greyMarbleStyle);
            // The band is laid in pieces a quarter of the bay long.
            float along = std::fabs(d.x) > std::fabs(d.y) ? uv.y : uv.x;
            // Distance to the nearest multiple of a quarter, in texture units: along = 0.26 gives
            // fract(1.54) = 0.54, then 0.04, then 0.01.
            float pieceJoint = std::fabs(fract(along * 4.0f + 0.5f) - 0.5f) / 4.0f;
            edge = std::min({square - 0.43f, 0.5f - square, pieceJoint});
        } else if (radius < 0.17f) {
            colour = marble(uv, greenMarbleStyle);
            edge = 0.17f - radius;
        } else if (radius < 0.19f) {
            colour = marble(uv, whiteMarbleStyle) * 1.02f;
            edge = std::min(radius - 0.17f, 0.19f - radius);
        } else if (diamond < 0.345f) {
            colour = porphyry(uv);
            // A difference in diamond is measured along an axis; multiplying by 0.7071 turns it
            // into the perpendicular distance to the slanted side, so these joints come out as
            // wide as the straight ones.
            edge = std::min(radius - 0.19f, (0.345f - diamond) * 0.7071f);
        } else if (diamond < 0.375f) {
            colour = marble(uv, siennaMarbleStyle);
            edge = std::min(diamond - 0.345f, 0.375f - diamond) * 0.7071f;
        } else if (roundel < 0.055f) {
            colour = marble(uv, greenMarbleStyle);
            edge = 0.055f - roundel;
        } else {
            colour = marble(uv, whiteMarbleStyle);
            // The field is four slabs split on the bay's axes.
            edge = std::min(
                {(diamond - 0.375f) * 0.7071f, 0.43f - square, roundel - 0.055f, std::fabs(d.x), std::fabs(d.y)});
        }
        float wear = 0.93f + 0.07f * Noise::fbm2(uv.x * 3.0f, uv.y * 3.0f, 3, 3, 606);
        colour *= wear;
        // Joints go on after the wear, so they keep one even colour.
        colour = glm::mix(colour, jointColour(), jointMask(edge, 0.0012f, pixel));
        return opaque(colour);
    });
    return image;
}

// ---- Gallery paving: 4 x 4 chequer of travertine and grey marble ----

Image galleryFloor(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        // Texel centres stay below 1, so the tile indices run from 0 to 3.
        int tx = int(uv.x * 4.0f), ty = int(uv.y * 4.0f);
        vec2 local = vec2(fract(uv.x * 4.0f), fract(uv.y * 4.0f));
        float tint = Noise::random01(std::uint32_t(tx), std::uint32_t(ty), 707) - 0.5f;
        // Marble is sampled with the whole picture's uv rather than the tile's, so veins continue
        // from one tile to the next of the same colour.
        vec3 colour = ((tx + ty) % 2 == 0) ? marble(uv, whiteMarbleStyle) * vec3(0.97f, 0.93f, 0.86f)
                                           : marble(uv, greyMarbleStyle) * 1.05f;
        colour *= 1.0f + 0.06f * tint;
        // Dividing by 4 turns a distance within the tile into texture units, which jointMask
        // expects. Both neighbours darken their own side, so a joint is twice the half width.
        float edge = std::min({local.x, 1.0f - local.x, local.y, 1.0f - local.y}) / 4.0f;
        colour = glm::mix(colour, jointColour(), jointMask(edge, 0.0025f, pixel));
        return opaque(colour);
    });
    return image;
}

// ---- Ashlar: six courses of sandstone blocks with recessed mortar ----

Image ashlar(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        const int courses = 6;
        int course = std::min(int(uv.y * float(courses)), courses - 1);
        float inCourse = uv.y * float(courses) - float(course);
        // Alternate courses of three and of four blocks, shifted so joints do not line up.
        int blocks = (course % 2 == 0) ? 3 : 4;
        float shift = Noise::random01(std::uint32_t(course), 808);
        // The shift wraps through fract, so a block cut by the right edge continues at the left
        // edge and the course still tiles along u.
        float along = fract(uv.x + shift) * float(blocks);
        int block = std::min(int(along), blocks - 1);
        float inBlock = along - float(block);

        // Noise added to the distance roughens the block outline, and so moves both the mortar
        // line and the weathering below.
        float chip = 0.004f * Noise::fbm2(uv.x * 64.0f, uv.y * 64.0f, 2, 64, 809);
        // Course and block sizes differ, so each distance is scaled back to texture units before
        // the smaller one is taken.
        float edgeX = std::min(inBlock, 1.0f - inBlock) / float(blocks);
        float edgeY = std::min(inCourse, 1.0f - inCourse) / float(courses);
        float edge = std::min(edgeX, edgeY) + chip;

        // At most four blocks lie in a course, so multiplying by 16 keeps the ids distinct: course
        // 2, block 1 gives 33. The same id with another seed gives the stone a second value for
        // its brightness.
        std::uint32_t id = std::uint32_t(course * 16 + block);
        vec3 stone = glm::mix(vec3(0.74f, 0.64f, 0.49f), vec3(0.66f, 0.55f, 0.42f), Noise::random01(id, 810));
        stone *= 0.92f + 0.16f * Noise::random01(id, 811);
        float grain = Noise::fbm2(uv.x * 96.0f, uv.y * 96.0f, 3, 96, 812);
        float speckle = Noise::fbm2(uv.x * 384.0f, uv.y * 384.0f, 1, 384, 814);
        // Few cells along u and many along v stretch this noise into horizontal layers.
        float bedding = Noise::fbm2(uv.x * 4.0f, uv.y * 96.0f, 2, 4, 815);
        float stain = Noise::fbm2(uv.x * 6.0f, uv.y * 6.0f, 4, 6, 813);
        stone *= 0.93f + 0.07f * grain + 0.05f * speckle + 0.04f * bedding;
        stone = glm::mix(stone, stone * vec3(0.82f, 0.80f, 0.78f), glm::smoothstep(0.1f, 0.6f, stain));
        // Weathering darkens the arrises; the mortar sits back in shadow.
        stone *= 0.86f + 0.14f * glm::smoothstep(0.0f, 0.02f, edge);
        vec3 mortar = vec3(0.55f, 0.53f, 0.49f) * (0.9f + 0.1f * grain);
        float joint = jointMask(edge, 0.004f, pixel);
        return opaque(glm::mix(stone, mortar, joint));
    });
    return image;
}

// ---- Travertine: cream stone with wavy bands and small pores ----

Image travertine(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) {
        float turbulence = Noise::fbm2(uv.x * 3.0f, uv.y * 3.0f, 5, 3, 901);
        // Whole numbers of cycles, 9 here and 31 below, make the bands meet at the top and bottom
        // edges. Both are bent by the same turbulence, so fine and broad bands wave together.
        float band = 0.5f + 0.5f * std::sin(twoPi * 9.0f * uv.y + 4.0f * turbulence);
        float band2 = 0.5f + 0.5f * std::sin(twoPi * 31.0f * uv.y + 7.0f * turbulence);
        float tone = Noise::fbm2(uv.x * 6.0f, uv.y * 6.0f, 3, 6, 904);
        vec3 colour = glm::mix(vec3(0.87f, 0.81f, 0.69f), vec3(0.76f, 0.67f, 0.53f),
                               glm::clamp(std::pow(band, 3.0f) * 0.7f + band2 * 0.2f + 0.25f * tone, 0.0f, 1.0f));
        // Pores: small voids stretched along the bedding.
        float pore = Noise::worley2(uv.x * 48.0f, uv.y * 192.0f, 48, 902);
        float poreChance = Noise::fbm2(uv.x * 12.0f, uv.y * 12.0f, 2, 12, 905);
        // The second factor removes pores where poreChance is zero or less, so they gather in
        // patches.
        float pores = (1.0f - glm::smoothstep(0.1f, 0.2f, pore)) * glm::smoothstep(0.0f, 0.3f, poreChance);
        float grain = Noise::fbm2(uv.x * 128.0f, uv.y * 128.0f, 2, 128, 903);
        colour *= 0.96f + 0.05f * grain;
        colour = glm::mix(colour, vec3(0.52f, 0.46f, 0.37f), 0.7f * pores);
        return opaque(colour);
    });
    return image;
}

// One unbroken slab: no joints are drawn, and neighbouring repeats are joined only by the pattern
// itself.
Image whiteMarble(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) { return opaque(marble(uv, whiteMarbleStyle)); });
    return image;
}

Image greenMarble(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) { return opaque(marble(uv, greenMarbleStyle)); });
    return image;
}

// ---- Wood: eight planks along u with grain, one butt joint each ----

namespace {
// The grain runs along uv.x, so callers swap or rotate the coordinates to turn a board. The plank
// number shifts the warp and changes the other seeds, which gives each board its own figure.
vec3 woodGrain(vec2 uv, std::uint32_t plank, vec3 light, vec3 dark) {
    float warp = Noise::fbm2(uv.x * 2.0f, uv.y * 2.0f + float(plank) * 1.7f, 4, 2, 1001);
    float drift = Noise::fbm2(uv.x * 1.0f, uv.y * 8.0f, 3, 1, 1004 + plank);
    // Growth rings cut lengthwise: lines of varying spacing and strength along u.
    float rings = 0.5f + 0.5f * std::sin(twoPi * (40.0f * uv.y) + 5.0f * warp + 9.0f * drift);
    float ringStrength = 0.5f + 0.5f * Noise::fbm2(uv.x * 4.0f, uv.y * 4.0f, 2, 4, 1005 + plank);
    float streak = Noise::fbm2(uv.x * 2.0f, uv.y * 160.0f, 3, 2, 1002 + plank);
    // The fourth power narrows the dark lines: a ring value of 0.5 contributes only 0.0625 before
    // its scaling.
    float t = 0.5f * std::pow(rings, 4.0f) * ringStrength + 0.3f * (0.5f + 0.5f * streak);
    return glm::mix(light, dark, glm::clamp(t, 0.0f, 1.0f));
}
}  // namespace

Image woodCeiling(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        const int planks = 8;
        int plank = std::min(int(uv.y * float(planks)), planks - 1);
        float across = uv.y * float(planks) - float(plank);
        float jointAt = Noise::random01(std::uint32_t(plank), 1010);
        // Distance to the plank's butt joint, measured around the wrap: with the joint at 0.05, u
        // = 0.95 is 0.1 away, not 0.9. The joint's shading therefore carries on across the
        // picture's edge.
        float alongJoint = std::fabs(fract(uv.x - jointAt + 0.5f) - 0.5f);
        float tint = Noise::random01(std::uint32_t(plank), 1011);
        vec3 light = glm::mix(vec3(0.58f, 0.38f, 0.22f), vec3(0.50f, 0.31f, 0.17f), tint);
        vec3 colour = woodGrain(uv, std::uint32_t(plank), light, light * vec3(0.62f, 0.55f, 0.5f));
        float edge = std::min(std::min(across, 1.0f - across) / float(planks), alongJoint);
        colour *= 0.85f + 0.15f * glm::smoothstep(0.0f, 0.01f, edge);
        colour = glm::mix(colour, vec3(0.10f, 0.06f, 0.04f), jointMask(edge, 0.0018f, pixel));
        return opaque(colour);
    });
    return image;
}

// ---- Crate: a framed face of vertical planks with a diagonal brace ----

Image crate(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        const float frame = 0.13f;
        vec2 d = glm::abs(uv - vec2(0.5f));
        float square = std::max(d.x, d.y);
        // Perpendicular distance to the diagonal u = v, along which the brace runs.
        float braceDistance = std::fabs(uv.x - uv.y) * 0.7071f;
        vec3 pine(0.74f, 0.56f, 0.33f);
        vec3 colour;
        float edge;
        if (square > 0.5f - frame) {
            // Frame boards: horizontal ones run along u, vertical ones along v.
            bool horizontal = d.y > d.x;
            vec2 grainUv = horizontal ? uv : vec2(uv.y, uv.x);
            colour = woodGrain(grainUv, horizontal ? 1u : 2u, pine * 0.88f, pine * 0.55f);
            // Distance to the diagonals, where horizontal and vertical frame boards meet; it draws
            // the mitred corner joints.
            float mitre = std::fabs(d.x - d.y) * 0.7071f;
            edge = std::min({0.5f - square, square - (0.5f - frame), mitre});
        } else if (braceDistance < 0.075f) {
            // The grain coordinates are turned with the brace: the mean of u and v runs along it,
            // their difference across it.
            colour = woodGrain(vec2((uv.x + uv.y) * 0.5f, uv.x - uv.y), 3u, pine * 0.92f, pine * 0.6f);
            edge = std::min(0.075f - braceDistance, (0.5f - frame) - square);
        } else {
            int board = int(uv.x * 5.0f);
            float across = uv.x * 5.0f - float(board);
            // Numbers from 10 keep the five boards' grain apart from the frame's 1 and 2 and the
            // brace's 3.
            colour = woodGrain(vec2(uv.y, uv.x), 10u + std::uint32_t(board), pine, pine * 0.62f);
            colour *= 0.95f + 0.1f * Noise::random01(std::uint32_t(board), 1101);
            // Each face board ends at its neighbour, the brace or the frame, whichever is nearest,
            // so the shading below also makes those two seem to stand proud.
            edge = std::min(
                {std::min(across, 1.0f - across) / 5.0f, braceDistance - 0.075f, (0.5f - frame) - square});
        }
        float dirt = Noise::fbm2(uv.x * 5.0f, uv.y * 5.0f, 4, 5, 1102);
        colour *= 0.9f + 0.1f * dirt;
        colour *= 0.8f + 0.2f * glm::smoothstep(0.0f, 0.012f, edge);
        colour = glm::mix(colour, vec3(0.16f, 0.10f, 0.05f), jointMask(edge, 0.002f, pixel));
        // Nails near the frame corners and at the ends of the brace.
        const vec2 nails[] = {{0.065f, 0.065f}, {0.935f, 0.065f}, {0.065f, 0.935f},
                              {0.935f, 0.935f}, {0.2f, 0.2f},     {0.8f, 0.8f}};
        // Drawn last so that joints and dirt do not cover the heads. 0.065 is the middle of the
        // 0.13 frame; 0.2 and 0.8 lie on the brace just inside it.
        for (const vec2& nail : nails) {
            float r = glm::length(uv - nail);
            colour = glm::mix(colour, vec3(0.22f, 0.22f, 0.24f), 1.0f - glm::smoothstep(0.009f, 0.013f, r));
        }
        return opaque(colour);
    });
    return image;
}

// ---- Ship hull: panelled light grey plating with an orange stripe ----

Image shipHull(int size) {
    Image image(size, size);
    const float pixel = 1.0f / float(size);
    image.fill([pixel](vec2 uv) {
        const int panels = 8;
        int px = std::min(int(uv.x * panels), panels - 1), py = std::min(int(uv.y * panels), panels - 1);
        // Merge pairs of panels at random so the plating is not a plain grid.
        bool mergeX = Noise::random01(std::uint32_t(px / 2), std::uint32_t(py), 1201) < 0.4f;
        float cellX = mergeX ? uv.x * panels * 0.5f : uv.x * panels;
        float lx = fract(cellX), ly = fract(uv.y * panels);
        float scale = mergeX ? 2.0f : 1.0f;
        // A merged cell is two panels wide, so its horizontal distance is doubled to return to
        // panel units. At u = 0.24, lx = 0.96 gives 0.04 * 2 / 8 = 0.01, the true distance to the
        // seam at 0.25.
        float edge = std::min(std::min(lx, 1.0f - lx) * scale, std::min(ly, 1.0f - ly)) / float(panels);
        // A merged pair uses its shared index, so both halves take the same shade.
        std::uint32_t id = std::uint32_t(mergeX ? px / 2 : px) * 31u + std::uint32_t(py);
        vec3 colour = vec3(0.70f, 0.72f, 0.75f) * (0.93f + 0.1f * Noise::random01(id, 1202));
        // The stripe replaces the panel shade, but grime, seams and rivets come later and so still
        // show on it.
        if (uv.y > 0.44f && uv.y < 0.56f) colour = vec3(0.85f, 0.36f, 0.10f);
        if (uv.y > 0.425f && uv.y < 0.44f) colour = vec3(0.15f, 0.15f, 0.17f);
        float grime = Noise::fbm2(uv.x * 8.0f, uv.y * 8.0f, 5, 8, 1203);
        colour *= 0.88f + 0.12f * glm::smoothstep(-0.6f, 0.6f, grime);
        colour = glm::mix(colour, vec3(0.2f, 0.21f, 0.23f), jointMask(edge, 0.0022f, pixel));
        // Rivets along the panel seams.
        float rivetSpacing = 1.0f / 64.0f;
        vec2 rivetCell = vec2(fract(uv.x / rivetSpacing), fract(uv.y / rivetSpacing)) - vec2(0.5f);
        // Rivet cells are 1/64 wide, so the first row's centres lie about 0.0078 from a seam and,
        // with a radius of 0.18 cells, cover roughly 0.005 to 0.0106. The band admits that row and
        // excludes the next, centred near 0.023. Changing the spacing or panel count means
        // refitting these limits.
        bool nearSeam = edge < 0.012f && edge > 0.005f;
        if (nearSeam && glm::length(rivetCell) < 0.18f) colour *= 0.75f;
        return opaque(colour);
    });
    return image;
}

}  // namespace MaterialTextures
