#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include <glm/glm.hpp>

// The interleaved vertex of every mesh buffer. The layout is a contract with
// the shaders' attribute set-up and with the triangle soups built from it.
struct MeshVertex {
    glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 normal{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec2 texCoord{0.0f, 0.0f};
    std::int32_t materialIndex = 0;
    std::int32_t padding;  // never written
};

static_assert(sizeof(MeshVertex) == 48, "MeshVertex is the 48-byte vertex stride");
static_assert(offsetof(MeshVertex, position) == 0, "position at byte 0");
static_assert(offsetof(MeshVertex, normal) == 16, "normal at byte 16");
static_assert(offsetof(MeshVertex, texCoord) == 32, "texCoord at byte 32");
static_assert(offsetof(MeshVertex, materialIndex) == 40, "materialIndex at byte 40");

// Writes "Vertex: xyz(x/y/z)" and ends the line; only the position is printed.
std::ostream& operator<<(std::ostream& out, const MeshVertex& vertex);
