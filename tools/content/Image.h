#pragma once
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

// A float RGBA picture with display-ready values in [0, 1]. Row 0 is the bottom
// row, as FreeImage stores it and as GL uploads it (texture coordinate v = 0).
class Image {
public:
    Image(int width, int height);

    int width() const { return w; }
    int height() const { return h; }
    glm::vec4& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    const glm::vec4& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }

    // Fills every pixel from its texel-centre coordinate (u, v) in [0, 1]².
    void fill(const std::function<glm::vec4(glm::vec2)>& shader);
    // An uncompressed TGA: 32 bits with alpha, else 24 bits.
    std::string encodeTga(bool withAlpha) const;

private:
    int w, h;
    std::vector<glm::vec4> pixels;
};

// A channel value in [0, 1] as a byte: round(clamp(c, 0, 1) * 255).
unsigned char toByte(float c);
