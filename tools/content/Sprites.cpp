/*
 * Draws four square sprites from formulas: a grainy blob, a spiked glow, a ring and a hexagon.
 * Each function fills its image through a lambda that moves the texture coordinate to a centred
 * frame, builds a brightness from the distance to the centre or to the hexagon's edges, and
 * returns a pale colour with the shape held in alpha. Brightness is clamped to 0..1 before
 * borderFade scales it, so alpha is zero from radius 1 outwards, corners included.
 */
#include "Sprites.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "Noise.h"

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace Sprites {
namespace {
constexpr float pi = 3.14159265358979323846f;

// Coordinates centred on the sprite, radius 1 at the edge's midpoints.
vec2 centred(vec2 uv) { return uv * 2.0f - vec2(1.0f); }

// Every sprite fades to zero alpha before its border, so no edge shows.
float borderFade(float r) { return 1.0f - glm::smoothstep(0.9f, 1.0f, r); }
}  // namespace

Image dust(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) {
        vec2 p = centred(uv);
        float r = glm::length(p);
        float grain = Noise::fbm2(uv.x * 6.0f, uv.y * 6.0f, 4, 6, 2101);
        float core = std::exp(-r * r * 5.0f) * (0.85f + 0.15f * grain);
        float alpha = glm::clamp(core, 0.0f, 1.0f) * borderFade(r);
        return vec4(vec3(0.95f, 0.92f, 0.86f), alpha);
    });
    return image;
}

Image flareGlow(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) {
        vec2 p = centred(uv);
        float r = glm::length(p);
        float angle = std::atan2(p.y, p.x);
        float glow = std::exp(-r * r * 9.0f) + 0.35f * std::exp(-r * 3.5f);
        // Faint spikes, as a lens aperture draws them.
        float spikes = std::pow(std::fabs(std::cos(angle * 3.0f)), 60.0f) * std::exp(-r * 2.2f) * 0.5f;
        // At the centre the terms add up to 1 + 0.35 + 0.5 = 1.85, so the clamp leaves a solid
        // core.
        float alpha = glm::clamp(glow + spikes, 0.0f, 1.0f) * borderFade(r);
        vec3 colour = glm::mix(vec3(1.0f, 0.95f, 0.85f), vec3(1.0f), std::exp(-r * 6.0f));
        return vec4(colour, alpha);
    });
    return image;
}

Image flareRing(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) {
        vec2 p = centred(uv);
        float r = glm::length(p);
        // The ring peaks at radius 0.72 and drops to 1/e at 0.65 and 0.79.
        float ring = std::exp(-std::pow((r - 0.72f) / 0.07f, 2.0f));
        float inner = 0.12f * (1.0f - glm::smoothstep(0.0f, 0.7f, r));
        // A slight dispersion: red outside, blue inside.
        float t = glm::clamp((r - 0.62f) / 0.2f, 0.0f, 1.0f);
        vec3 colour = glm::mix(vec3(0.75f, 0.85f, 1.0f), vec3(1.0f, 0.8f, 0.7f), t);
        float alpha = glm::clamp(ring * 0.9f + inner, 0.0f, 1.0f) * borderFade(r);
        return vec4(colour, alpha);
    });
    return image;
}

Image flareIris(int size) {
    Image image(size, size);
    image.fill([](vec2 uv) {
        vec2 p = centred(uv);
        // Distance to a regular hexagon: the largest projection on its six edge normals.
        float hex = 0.0f;
        for (int i = 0; i < 6; ++i) {
            float a = float(i) * pi / 3.0f + pi / 6.0f;
            hex = std::max(hex, p.x * std::cos(a) + p.y * std::sin(a));
        }
        // The hexagon's corners lie at 0.78 / cos(30 degrees), about 0.90, just where borderFade
        // starts; a larger apothem would have its corners faded away.
        const float apothem = 0.78f;
        float inside = 1.0f - glm::smoothstep(apothem - 0.03f, apothem, hex);
        float rim = std::exp(-std::pow((hex - (apothem - 0.04f)) / 0.035f, 2.0f));
        float alpha = glm::clamp(0.35f * inside + 0.45f * rim * inside, 0.0f, 1.0f) * borderFade(glm::length(p));
        return vec4(vec3(0.9f, 0.95f, 1.0f), alpha);
    });
    return image;
}

}  // namespace Sprites
