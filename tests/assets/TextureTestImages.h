#pragma once
// Writes small images with FreeImage for the texture and catalogue tests, so
// they never depend on the generated demo content.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include <FreeImage.h>

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// The colour of pixel (x, y), y counted from the bottom row of the picture.
using PixelFunction = std::function<Rgba(unsigned x, unsigned y)>;

// Saves a 32-bit image in the format the file name's extension names.
inline bool writeTestImage(const std::string& path, unsigned width, unsigned height, const PixelFunction& pixel) {
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 32);
    if (!bitmap) return false;
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, int(y));  // scan line 0 is the bottom row
        for (unsigned x = 0; x < width; ++x, line += 4) {
            Rgba c = pixel(x, y);
            line[FI_RGBA_RED] = c.r;
            line[FI_RGBA_GREEN] = c.g;
            line[FI_RGBA_BLUE] = c.b;
            line[FI_RGBA_ALPHA] = c.a;
        }
    }
    bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), bitmap, path.c_str(), 0) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

inline bool writeUniformImage(const std::string& path, unsigned width, unsigned height, Rgba colour) {
    return writeTestImage(path, width, height, [colour](unsigned, unsigned) { return colour; });
}

// Texel (x, y) of an RGBA byte image stored bottom row first.
inline Rgba texelAt(const signed char* pixels, unsigned width, unsigned x, unsigned y) {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(pixels) + (std::size_t(y) * width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}
