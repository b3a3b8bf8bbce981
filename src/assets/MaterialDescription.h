#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>

#include "assets/TextureDescription.h"

// How a material is shaded; the numbers are stored in material records and
// read by the shaders and kernels.
struct MaterialType {
    enum Value : std::int32_t {
        Textured = 1,
        FlatColour = 2,
        Mirror = 3,
        Macro = 4,
        Glowing = 5,
    };
};

// One material record: eleven 32-bit words, copied byte for byte into the
// shaders' material block and to the device. Every field starts at zero, so
// words the import never writes (the normal map, the texture of a flat-colour
// material) compare and upload as zeros rather than as garbage.
struct MaterialDescription {
    TextureDescription diffuseTexture;
    TextureDescription normalMapTexture;  // reserved; the import never fills it
    std::uint8_t diffuseRGBA[4] = {0, 0, 0, 0};
    float phongExponent = 0.0f;  // shininess, or the glow factor of a glowing material
    std::int32_t type = 0;       // a MaterialType::Value
};

static_assert(sizeof(MaterialDescription) == 44, "MaterialDescription is eleven 32-bit words");
static_assert(offsetof(MaterialDescription, diffuseTexture) == 0, "diffuseTexture is words 0-3");
static_assert(offsetof(MaterialDescription, normalMapTexture) == 16, "normalMapTexture is words 4-7");
static_assert(offsetof(MaterialDescription, diffuseRGBA) == 32, "diffuseRGBA is word 8");
static_assert(offsetof(MaterialDescription, phongExponent) == 36, "phongExponent is word 9");
static_assert(offsetof(MaterialDescription, type) == 40, "type is word 10");
static_assert(std::is_trivially_copyable<MaterialDescription>::value, "copied to the GPU as bytes");

// A float colour channel as a byte: round(clamp(c, 0, 1) * 255); NaN gives 0.
std::uint8_t packColourChannel(float c);

// Sets red, green and blue of `rgba` from floats and alpha to `alpha`.
void packColour(std::uint8_t rgba[4], float r, float g, float b, std::uint8_t alpha);

// Applies the key/value lines of a material file to `*d`: "type", "glowFactor"
// and "diffuseColour" set their field, "===" as the first word stops, anything
// else is skipped. A value that is not a whole number leaves its field as it was.
void applyMaterialFileParams(std::istream& in, MaterialDescription* d);

// True when `name` may be opened below the models directory: not empty, not
// absolute and without a ".." component. Material names come from model files.
bool isMaterialFileNameInsideModels(const std::string& name);
