#pragma once
#include <cstddef>
#include <cstdint>

// Where a material texture lives: layer `textureIndex` of the array texture of
// size class `textureArrayNo` (0 = 256, 1 = 512, 2 = 1024, 3 = 2048). Embedded
// in MaterialDescription and copied to the GPU byte for byte. All zero is what
// a failed load yields (layer 0 of the 256 array).
struct TextureDescription {
    std::int32_t textureIndex = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t textureArrayNo = 0;
};

static_assert(sizeof(TextureDescription) == 16, "TextureDescription is four 32-bit words");
static_assert(offsetof(TextureDescription, textureIndex) == 0, "textureIndex is word 0");
static_assert(offsetof(TextureDescription, width) == 4, "width is word 1");
static_assert(offsetof(TextureDescription, height) == 8, "height is word 2");
static_assert(offsetof(TextureDescription, textureArrayNo) == 12, "textureArrayNo is word 3");
