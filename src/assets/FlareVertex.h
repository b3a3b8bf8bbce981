#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include <glm/glm.hpp>

// One lens-flare sprite: where it sits on the flare line, how big it is, which
// of the three sprite kinds it uses and its colour.
struct FlareVertex {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    float size = 1.0f;
    std::int32_t type = 1;
    glm::vec4 colour;  // left uninitialised: the generator always fills it
};

static_assert(sizeof(FlareVertex) == 36, "FlareVertex is the 36-byte flare stride");
static_assert(offsetof(FlareVertex, position) == 0, "position at byte 0");
static_assert(offsetof(FlareVertex, size) == 12, "size at byte 12");
static_assert(offsetof(FlareVertex, type) == 16, "type at byte 16");
static_assert(offsetof(FlareVertex, colour) == 20, "colour at byte 20");

// Writes "Flare - Vertex: xyz(x/y/z) size(s) type(t)" and ends the line.
std::ostream& operator<<(std::ostream& out, const FlareVertex& vertex);
