/*
 * Holds a picture as floats while it is painted and converts it to bytes only when it is encoded.
 * A caller sizes the image, paints it through fill or at, then calls encodeTga, which copies the
 * pixels into a FreeImage bitmap and returns the file's bytes without touching the disk.
 */
#include "Image.h"

#include <FreeImage.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {
// FreeImage's plugin state is global; encoding is quick, so it is serialised.
std::mutex freeImageMutex;
}  // namespace

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 128, and 1.0 gives 255.5,
// hence 255.
unsigned char toByte(float c) {
    float clamped = std::min(std::max(c, 0.0f), 1.0f);
    return (unsigned char)(clamped * 255.0f + 0.5f);
}

Image::Image(int width, int height) : w(width), h(height), pixels(std::size_t(width) * std::size_t(height)) {}

// Samples lie at texel centres, so a width of 4 gives u = 0.125 to 0.875, not 0 or 1.
void Image::fill(const std::function<glm::vec4(glm::vec2)>& shader) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x, y) = shader(glm::vec2((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)));
}

std::string Image::encodeTga(bool withAlpha) const {
    std::lock_guard<std::mutex> lock(freeImageMutex);
    int bytesPerPixel = withAlpha ? 4 : 3;
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, bytesPerPixel * 8);
    if (!bitmap) throw std::runtime_error("FreeImage_Allocate failed");
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < w; ++x) {
            const glm::vec4& p = at(x, y);
            BYTE* texel = line + x * bytesPerPixel;
            texel[FI_RGBA_RED] = toByte(p.r);
            texel[FI_RGBA_GREEN] = toByte(p.g);
            texel[FI_RGBA_BLUE] = toByte(p.b);
            if (withAlpha) texel[FI_RGBA_ALPHA] = toByte(p.a);
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    bool saved = FreeImage_SaveToMemory(FIF_TARGA, bitmap, memory, TARGA_DEFAULT);
    BYTE* data = nullptr;
    DWORD size = 0;
    std::string bytes;
    // The acquired pointer belongs to the memory stream, so the bytes are copied before the stream
    // is closed.
    if (saved && FreeImage_AcquireMemory(memory, &data, &size)) bytes.assign(reinterpret_cast<char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    if (bytes.empty()) throw std::runtime_error("FreeImage could not encode a TGA");
    return bytes;
}
