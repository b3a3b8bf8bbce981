#pragma once
// One top-level entry of the ray tracer's scene: the world-to-object matrix
// of a piece of geometry and where its node records start. The ray tracer
// steps through the array in 112-byte strides.
#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

struct SceneAccelerationNode {
    glm::mat4 worldToObject = glm::mat4(1.0f);  // column-major
    uint8_t reserved0[24] = {};
    int32_t nodeOffset = 0;  // first node record, in 16-byte texels
    uint8_t reserved1[20] = {};
};

static_assert(sizeof(glm::mat4) == 64, "a column-major 4x4 float matrix");
static_assert(sizeof(SceneAccelerationNode) == 112, "top-level nodes are 112 bytes apart");
static_assert(offsetof(SceneAccelerationNode, worldToObject) == 0, "matrix at byte 0");
static_assert(offsetof(SceneAccelerationNode, nodeOffset) == 88, "node offset at byte 88");
