#pragma once
// The flat, GPU-ready triangle list a BVH is built from: indexed triangles,
// per-vertex positions, normals and texture coordinates, one material per
// triangle and the bounds of all positions. Every array is tightly packed so
// it can be copied to the device as one block.
#include <cfloat>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct MeshVertex;
class Mesh;

class TriangleSoup {
public:
    TriangleSoup() = default;

    // Appends a mesh's triangles and vertices, positions and normals taken
    // through `modelMatrix`. Needs the mesh's client-side arrays.
    void addMesh(const Mesh* mesh, const glm::mat4& modelMatrix);

    // The body of addMesh over raw arrays: `triangleIndices` holds three
    // indices per triangle into `vertices` (ignored unless `isTriangleList`).
    void addMeshData(bool isTriangleList, const MeshVertex* vertices, int vertexCount,
                     const unsigned* triangleIndices, int triangleCount, const glm::mat4& modelMatrix);

    // Content hash of the five arrays; 0 for a soup without triangles.
    uint32_t hash() const;

    int triangleCount() const { return int(vertexIndices.size()); }
    int vertexCount() const { return int(positions.size()); }

    glm::vec3 boundsMin = glm::vec3(FLT_MAX);
    glm::vec3 boundsMax = glm::vec3(-FLT_MAX);
    std::vector<glm::ivec3> vertexIndices;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    std::vector<int32_t> triangleMaterials;
};

static_assert(sizeof(glm::ivec3) == 12 && sizeof(glm::vec3) == 12 && sizeof(glm::vec2) == 8,
              "soup arrays are copied to the device as tightly packed blocks");
