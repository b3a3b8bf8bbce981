#include "Sky.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "Noise.h"
#include "cuda/ToneCurve.h"

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace Sky {
namespace {

constexpr float pi = 3.14159265358979323846f;

// ---- Atmosphere: one scattering event in a plane-parallel slab ----

struct Atmosphere {
    vec3 rayleighDepth;  // zenith optical depths at 680, 550, 440 nm
    vec3 mieDepth;       // aerosols, about proportional to 1/wavelength
    float mieG;
    float exposure;
    float ambient;  // stands in for light scattered more than once
};

// Ozone absorbs (without scattering) mostly in the middle of the spectrum; it is
// what keeps the zenith blue when the sun is low.
const vec3 ozoneDepth(0.035f, 0.095f, 0.004f);
const vec3 rayleigh(0.0416f, 0.0973f, 0.2375f);

// Relative air mass of a path at `elevation` (radians); Kasten and Young's fit.
float airMass(float elevation) {
    float zenithDegrees = 90.0f - glm::degrees(std::max(elevation, -0.01f));
    float cosZenith = std::cos(glm::radians(std::min(zenithDegrees, 90.0f)));
    return 1.0f / (cosZenith + 0.50572f * std::pow(96.07995f - std::min(zenithDegrees, 90.5f), -1.6364f));
}

float rayleighPhase(float cosGamma) { return 3.0f / (16.0f * pi) * (1.0f + cosGamma * cosGamma); }

float henyeyGreenstein(float cosGamma, float g) {
    float denominator = 1.0f + g * g - 2.0f * g * cosGamma;
    return (1.0f - g * g) / (4.0f * pi * denominator * std::sqrt(denominator));
}

// Sunlight transmitted down to the ground (or cloud) along the sun's path.
vec3 sunTransmittance(const Atmosphere& a, vec3 sun) {
    float ms = airMass(std::asin(sun.y));
    vec3 tau = a.rayleighDepth + a.mieDepth + ozoneDepth;
    return glm::exp(-tau * ms);
}

// Radiance scattered towards the viewer along `view`, for unit solar irradiance.
vec3 inscatter(const Atmosphere& a, vec3 view, vec3 sun) {
    float cosGamma = glm::dot(view, sun);
    float mv = airMass(std::asin(std::max(view.y, 0.0f)));
    float ms = airMass(std::asin(sun.y));
    vec3 scattering = a.rayleighDepth + a.mieDepth;
    vec3 tau = scattering + ozoneDepth;
    vec3 phase =
        (a.rayleighDepth * rayleighPhase(cosGamma) + a.mieDepth * henyeyGreenstein(cosGamma, a.mieG)) / tau;
    vec3 path;
    if (std::fabs(mv - ms) < 1e-3f)
        path = tau * mv * glm::exp(-tau * ms);
    else
        path = mv * (glm::exp(-tau * ms) - glm::exp(-tau * mv)) / (mv - ms);
    vec3 single = phase * path;
    vec3 zenithScatter = a.rayleighDepth * rayleighPhase(0.0f) * glm::exp(-tau * ms);
    return single + a.ambient * zenithScatter;
}

// ---- Sun: a bright disc with a narrow and a broad glow ----

constexpr float sunRadius = 0.021f;  // radians; the glow reaches out to the scene's sun sphere

vec3 sunDiscAndGlow(float gamma, vec3 transmittance, float visibility) {
    float disc = 1.0f - glm::smoothstep(sunRadius * 0.85f, sunRadius, gamma);
    float limb = 1.0f - 0.35f * glm::clamp(gamma / sunRadius, 0.0f, 1.0f);
    float glow = 0.35f * std::exp(-gamma / 0.012f) + 0.05f * std::exp(-gamma / 0.06f);
    return transmittance * (disc * limb * 60.0f + glow) * visibility;
}

// ---- Clouds on a layer at a fixed height, read through the view direction ----

struct CloudSample {
    float density = 0.0f;
    float lit = 1.0f;  // 1 facing the sun, lower in self-shadow
};

vec2 cloudLayerPoint(vec3 view, float heightKm) { return vec2(view.x, view.z) * (heightKm / view.y); }

float cumulusField(vec2 p, std::uint32_t seed) {
    float wx = Noise::fbm2(p.x * 0.2f, p.y * 0.2f, 3, 0, seed + 1);
    float wy = Noise::fbm2(p.x * 0.2f + 5.2f, p.y * 0.2f + 1.3f, 3, 0, seed + 2);
    return Noise::fbm2(p.x * 0.45f + 0.6f * wx, p.y * 0.45f + 0.6f * wy, 6, 0, seed, 0.55f);
}

CloudSample cumulus(vec3 view, vec3 sun, float coverage, std::uint32_t seed) {
    CloudSample s;
    if (view.y <= 0.01f) return s;
    vec2 p = cloudLayerPoint(view, 1.6f);
    float n = cumulusField(p, seed);
    s.density = glm::smoothstep(coverage, coverage + 0.22f, n);
    if (s.density <= 0.0f) return s;
    vec2 towardSun = glm::normalize(vec2(sun.x, sun.z) + vec2(1e-4f));
    float shadow = cumulusField(p + towardSun * 0.5f, seed);
    // Thicker parts and the side away from the sun are darker.
    s.lit = (1.0f - 0.6f * glm::smoothstep(coverage, coverage + 0.4f, shadow)) * (1.0f - 0.35f * s.density);
    return s;
}

CloudSample cirrus(vec3 view, std::uint32_t seed) {
    CloudSample s;
    if (view.y <= 0.01f) return s;
    vec2 p = cloudLayerPoint(view, 8.0f);
    float warp = Noise::fbm2(p.x * 0.05f, p.y * 0.05f, 3, 0, seed + 5);
    float streak = Noise::fbm2(p.x * 0.05f + 0.5f * warp, p.y * 0.5f + 0.5f * warp, 5, 0, seed);
    s.density = 0.3f * glm::smoothstep(0.1f, 0.6f, streak);
    return s;
}

CloudSample stormDeck(vec3 view, vec3 sun, std::uint32_t seed) {
    CloudSample s;
    if (view.y <= 0.0f) {
        s.density = 1.0f;
        s.lit = 0.45f;
        return s;
    }
    vec2 p = cloudLayerPoint(view, 1.2f);
    float n = cumulusField(p * 0.6f, seed);
    float rolls = Noise::fbm2(p.x * 0.25f, p.y * 0.25f, 4, 0, seed + 9);
    // Thick everywhere, with ragged breaks near the sun's side of the sky.
    float breakUp = glm::smoothstep(0.5f, 0.97f, glm::dot(view, sun)) * 0.3f;
    s.density = glm::clamp(0.85f + 1.1f * n - breakUp + 0.25f * rolls, 0.0f, 1.0f);
    vec2 towardSun = glm::normalize(vec2(sun.x, sun.z) + vec2(1e-4f));
    float shadow = cumulusField((p + towardSun * 0.4f) * 0.6f, seed);
    s.lit = glm::clamp(0.6f - 1.1f * shadow + 0.35f * rolls, 0.05f, 1.0f);
    return s;
}

CloudSample sunsetBands(vec3 view, std::uint32_t seed) {
    CloudSample s;
    if (view.y <= 0.01f) return s;
    vec2 p = cloudLayerPoint(view, 5.0f);
    float warp = Noise::fbm2(p.x * 0.03f, p.y * 0.03f, 3, 0, seed + 3);
    float band = Noise::fbm2(p.x * 0.12f + warp, p.y * 0.03f + warp, 6, 0, seed);
    // Thin banks low over the horizon; the upper sky stays clear.
    s.density = 0.85f * glm::smoothstep(0.0f, 0.45f, band) * (1.0f - glm::smoothstep(0.08f, 0.3f, view.y));
    s.lit = 0.6f + 0.4f * glm::smoothstep(-0.2f, 0.5f, Noise::fbm2(p.x * 0.3f, p.y * 0.3f, 3, 0, seed + 4));
    return s;
}

// ---- Composition per weather ----

struct Style {
    Atmosphere atmosphere;
    vec3 groundAlbedo;
};

Style styleFor(Weather weather) {
    switch (weather) {
    case Weather::ClearDay:
        return {{rayleigh, {0.020f, 0.025f, 0.031f}, 0.80f, 30.0f, 0.25f}, {0.20f, 0.19f, 0.15f}};
    case Weather::Storm: return {{rayleigh, {0.22f, 0.25f, 0.28f}, 0.70f, 26.0f, 0.5f}, {0.14f, 0.14f, 0.12f}};
    case Weather::Sunset:
        return {{rayleigh, {0.050f, 0.062f, 0.080f}, 0.82f, 85.0f, 0.25f}, {0.12f, 0.10f, 0.10f}};
    }
    return {};
}

// How far a cloud layer is visible before it melts into the haze.
float horizonFade(vec3 view, float start, float end) { return glm::smoothstep(start, end, view.y); }

vec3 skyRadiance(vec3 view, vec3 sun, Weather weather, const Style& style) {
    const Atmosphere& a = style.atmosphere;
    vec3 horizonView = glm::normalize(vec3(view.x, std::max(view.y, 0.0f) + 1e-3f, view.z));
    vec3 air = inscatter(a, horizonView, sun);
    vec3 sunLight = sunTransmittance(a, sun);
    float gamma = std::acos(glm::clamp(glm::dot(view, sun), -1.0f, 1.0f));
    float sunVisibility = view.y > -0.01f ? 1.0f : 0.0f;

    vec3 radiance = air;
    switch (weather) {
    case Weather::ClearDay: {
        CloudSample high = cirrus(view, 4101);
        float forward = std::pow(std::max(glm::dot(view, sun), 0.0f), 8.0f);
        vec3 cirrusColour = sunLight * (0.05f + 0.15f * forward) + air * 0.6f;
        radiance = glm::mix(radiance, cirrusColour, high.density * horizonFade(view, 0.02f, 0.25f));
        CloudSample low = cumulus(view, sun, 0.18f, 4201);
        vec3 litColour = sunLight * (0.075f + 0.2f * forward);
        vec3 shadowColour = air * 1.2f + sunLight * 0.012f;
        vec3 cloudColour = glm::mix(shadowColour, litColour, low.lit);
        float cover = low.density * horizonFade(view, 0.015f, 0.18f);
        radiance = glm::mix(radiance, cloudColour, cover);
        sunVisibility *= 1.0f - cover;
        break;
    }
    case Weather::Storm: {
        // Under the deck the air itself is dim: little sunlight reaches it.
        radiance *= 0.45f;
        CloudSample deck = stormDeck(view, sun, 5101);
        float forward = std::pow(std::max(glm::dot(view, sun), 0.0f), 6.0f);
        vec3 grey = vec3(0.0075f, 0.0082f, 0.0095f) * (0.25f + 1.1f * deck.lit);
        vec3 silver = sunLight * 0.03f * forward * (1.0f - deck.density * 0.8f);
        vec3 cloudColour = grey + silver;
        float cover = deck.density * horizonFade(view, -0.05f, 0.06f);
        radiance = glm::mix(radiance, cloudColour, cover);
        sunVisibility *= glm::clamp(1.0f - cover * 1.15f, 0.0f, 1.0f) * 0.5f + 0.04f;
        break;
    }
    case Weather::Sunset: {
        CloudSample bands = sunsetBands(view, 6101);
        float forward = std::pow(std::max(glm::dot(view, sun), 0.0f), 4.0f);
        // Lit from below by the reddened sun; the far side of the sky sees pink and violet.
        vec3 litColour = sunLight * (0.03f + 0.10f * forward) * bands.lit + air * 0.5f;
        float cover = bands.density * horizonFade(view, 0.01f, 0.12f);
        radiance = glm::mix(radiance, litColour, cover);
        sunVisibility *= 1.0f - 0.8f * cover;
        break;
    }
    }
    radiance += sunDiscAndGlow(gamma, sunLight, sunVisibility);

    if (view.y < 0.0f) {
        // Ground: lit by sun and sky, seen through a haze that thickens towards the horizon.
        vec3 skyLight = inscatter(a, vec3(0.0f, 1.0f, 0.0f), sun) * 2.0f;
        vec3 ground = 0.6f * style.groundAlbedo * (sunLight * std::max(sun.y, 0.0f) + skyLight) / pi;
        float haze = std::exp(view.y * 25.0f);
        radiance = glm::mix(ground, air, haze);
    }
    return radiance;
}

vec3 displayColour(vec3 radiance, float exposure) {
    vec3 mapped = vec3(1.0f) - glm::exp(-radiance * exposure);
    return glm::pow(glm::clamp(mapped, vec3(0.0f), vec3(1.0f)), vec3(1.0f / 2.2f));
}

}  // namespace

std::vector<SkySet> skySets() {
    const std::string folder = "textures/skybox/";
    auto names = [&folder](const char* base, const char* const suffixes[6]) {
        SkySet set;
        for (int i = 0; i < 6; ++i) set.faceFiles[i] = folder + base + suffixes[i] + ".tga";
        return set;
    };
    const char* const daySuffixes[6] = {"_ft", "_bk", "_dn", "_up", "_rt", "_lf"};
    const char* const mySuffixes[6] = {"_right1", "_left2", "_bottom4", "_top3", "_front5", "_back6"};
    SkySet day = names("violentdays", daySuffixes);
    day.sunPosition = vec3(337.436f, -189.451f, 319.029f);
    day.weather = Weather::ClearDay;
    SkySet storm = names("stormydays", daySuffixes);
    storm.sunPosition = vec3(337.436f, -189.451f, 319.029f);
    storm.weather = Weather::Storm;
    SkySet dusk = names("my_sky_1024", mySuffixes);
    dusk.sunPosition = vec3(-11.0f, -10.0f, 430.0f);
    dusk.weather = Weather::Sunset;
    return {day, storm, dusk};
}

vec3 mapToWorld(vec3 d) { return vec3(d.x, -d.y, -d.z); }

vec3 texelDirection(int face, int column, int row, int size) {
    float sc = 2.0f * (float(column) + 0.5f) / float(size) - 1.0f;
    float tc = 2.0f * (float(row) + 0.5f) / float(size) - 1.0f;
    vec3 d;
    switch (face) {
    case 0: d = vec3(1.0f, -tc, -sc); break;
    case 1: d = vec3(-1.0f, -tc, sc); break;
    case 2: d = vec3(sc, 1.0f, tc); break;
    case 3: d = vec3(sc, -1.0f, -tc); break;
    case 4: d = vec3(sc, -tc, 1.0f); break;
    default: d = vec3(-sc, -tc, -1.0f); break;
    }
    return glm::normalize(d);
}

float rendererSkyTonemap(float c) {
    const auto power = [](float x, float y) { return std::pow(x, y); };
    return std::min(tonecurve::displayValue(3.0f * c, power), 1.0f);
}

float storedValueForDisplay(float display) {
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < 24; ++i) {
        float middle = 0.5f * (low + high);
        if (rendererSkyTonemap(middle) < display)
            low = middle;
        else
            high = middle;
    }
    return 0.5f * (low + high);
}

Image face(const SkySet& set, int faceIndex, int size) {
    const Style style = styleFor(set.weather);
    const vec3 sun = glm::normalize(mapToWorld(set.sunPosition));
    // The inverse tone mapping as a table over display bytes.
    float stored[256];
    for (int i = 0; i < 256; ++i) stored[i] = storedValueForDisplay(float(i) / 255.0f);

    Image image(size, size);
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            vec3 view = mapToWorld(texelDirection(faceIndex, column, row, size));
            vec3 display = displayColour(skyRadiance(view, sun, set.weather, style), style.atmosphere.exposure);
            vec4 texel(1.0f);
            for (int c = 0; c < 3; ++c) {
                float position = glm::clamp(display[c], 0.0f, 1.0f) * 255.0f;
                int i = std::min(int(position), 254);
                // Dark skies use few stored levels; a half-step dither hides the banding.
                float dither = (Noise::random01(std::uint32_t(column), std::uint32_t(row),
                                                std::uint32_t(faceIndex), std::uint32_t(c)) -
                                0.5f) /
                               255.0f;
                texel[c] = glm::mix(stored[i], stored[i + 1], position - float(i)) + dither;
            }
            image.at(column, row) = texel;
        }
    return image;
}

}  // namespace Sky
