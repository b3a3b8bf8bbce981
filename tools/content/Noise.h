#pragma once
#include <cstdint>

// Deterministic hashing and gradient noise. Everything is a pure function of its
// arguments (integer hashes, no global generator), so results do not depend on
// the order in which threads evaluate them. A period > 0 makes the noise tile
// with that many lattice cells, which keeps textures seamless under GL_REPEAT.
namespace Noise {

std::uint32_t hash(std::uint32_t x);
std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c = 0, std::uint32_t d = 0);
// A uniform value in [0, 1) from the hash of the arguments.
float random01(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0);

// Gradient noise in about [-1, 1].
float gradient2(float x, float y, int period, std::uint32_t seed);
float gradient3(float x, float y, float z, std::uint32_t seed);

// Fractal sums, normalised to about [-1, 1]; each octave doubles frequency and period.
float fbm2(float x, float y, int octaves, int period, std::uint32_t seed, float gain = 0.5f);
float fbm3(float x, float y, float z, int octaves, std::uint32_t seed, float gain = 0.5f);
// 1 - |noise| summed: sharp ridges, useful for veins; in about [0, 1].
float ridged2(float x, float y, int octaves, int period, std::uint32_t seed);

// Distance to the nearest of one random feature point per cell (cellular noise).
float worley2(float x, float y, int period, std::uint32_t seed);

}  // namespace Noise
