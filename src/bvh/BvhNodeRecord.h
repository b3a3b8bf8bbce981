#pragma once
// The device's view of one hierarchy node (node layout 0): four 16-byte
// texels. Inner records name their children by record index (a leaf child by
// the bitwise complement of its index); a leaf record holds its slot range.
#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

struct BvhNodeRecord {
    float child0MinX = 0.0f, child0MaxX = 0.0f, child0MinY = 0.0f, child0MaxY = 0.0f;
    float child1MinX = 0.0f, child1MaxX = 0.0f, child1MinY = 0.0f, child1MaxY = 0.0f;
    float child0MinZ = 0.0f, child0MaxZ = 0.0f, child1MinZ = 0.0f, child1MaxZ = 0.0f;
    // Inner: child record indices (~index for a leaf). Leaf: first and end slot.
    int32_t child0 = 0;
    int32_t child1 = 0;
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
};

static_assert(sizeof(BvhNodeRecord) == 64, "a node record is four float4 texels");
static_assert(offsetof(BvhNodeRecord, child1MinX) == 16, "child 1 box xy in texel 1");
static_assert(offsetof(BvhNodeRecord, child0MinZ) == 32, "both boxes' z in texel 2");
static_assert(offsetof(BvhNodeRecord, child0) == 48, "child links / slot range in texel 3");

// A Woop triangle: rows that map a point to (a, b, w) in the triangle's own
// frame; a ray hits where w = 0, a, b >= 0 and a + b <= 1.
struct WoopTriangleRecord {
    glm::vec4 w0{0.0f};  // the normal row, with the w entry negated
    glm::vec4 w1{0.0f};  // weight of the first vertex
    glm::vec4 w2{0.0f};  // weight of the second vertex
    float reserved[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

static_assert(sizeof(glm::vec4) == 16, "float4 texels");
static_assert(sizeof(WoopTriangleRecord) == 64, "a Woop record is 64 bytes");
static_assert(offsetof(WoopTriangleRecord, w1) == 16 && offsetof(WoopTriangleRecord, w2) == 32,
              "three float4 rows then padding");
