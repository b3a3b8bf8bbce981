/*
 * Gathers meshes into one set of flat arrays, with positions and normals taken through each mesh's
 * matrix, and hashes the result. Positions, normals and texCoords grow in step, so one shifted
 * index addresses all three, and each triangle adds one index triple and one material.
 */
#include "bvh/TriangleSoup.h"

#include <cassert>

#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "bvh/Hash.h"

namespace {

// Hashes raw bytes, so T must have no padding; 10 ivec3 make 120 bytes.
template <class T>
uint32_t hashArray(const std::vector<T>& values) {
    return FW::hashBuffer(values.data(), int(values.size() * sizeof(T)));
}

}  // namespace

void TriangleSoup::addMesh(const Mesh* mesh, const glm::mat4& modelMatrix) {
    // Only the client copy of a mesh can be read; a mesh without one (built
    // directly as a vertex array) has nothing to contribute.
    if (!mesh->hasClientData || !mesh->vertexData) return;
    const bool isTriangleList = mesh->primitiveType == GL_TRIANGLES && mesh->indexData;
    addMeshData(isTriangleList, mesh->vertexData, mesh->numVertices, mesh->indexData, mesh->numElements(),
                modelMatrix);
}

void TriangleSoup::addMeshData(bool isTriangleList, const MeshVertex* vertices, int vertexCount,
                               const unsigned* triangleIndices, int triangleCount, const glm::mat4& modelMatrix) {
    // Must be read before this mesh's vertices are pushed: with 4 positions stored, local index 2
    // becomes 6.
    const int base = int(positions.size());
    if (isTriangleList) {
        for (int t = 0; t < triangleCount; ++t) {
            const unsigned* index = triangleIndices + 3 * t;
            assert(int(index[0]) < vertexCount && int(index[1]) < vertexCount && int(index[2]) < vertexCount);
            vertexIndices.emplace_back(base + int(index[0]), base + int(index[1]), base + int(index[2]));
            // The first vertex decides the triangle's material.
            triangleMaterials.push_back(vertices[index[0]].materialIndex);
        }
    }

    // The 3x3 part leaves out the translation, which must not shift a direction.
    const glm::mat3 normalMatrix(modelMatrix);
    for (int v = 0; v < vertexCount; ++v) {
        glm::vec3 position = glm::vec3(modelMatrix * vertices[v].position);
        boundsMin = glm::min(boundsMin, position);
        boundsMax = glm::max(boundsMax, position);
        positions.push_back(position);
        normals.push_back(normalMatrix * glm::vec3(vertices[v].normal));
        texCoords.push_back(vertices[v].texCoord);
    }
}

// The bounds are left out because they follow from the positions. Mixing between the two rounds of
// sums makes the result depend on which array holds which bytes.
uint32_t TriangleSoup::hash() const {
    if (vertexIndices.empty()) return 0;
    uint32_t a = hashArray(vertexIndices);
    uint32_t b = hashArray(normals);
    uint32_t c = hashArray(triangleMaterials) + FW::hashGoldenRatio;
    FW::jenkinsMix(a, b, c);
    a += hashArray(texCoords);
    b += hashArray(positions);
    FW::jenkinsMix(a, b, c);
    return c;
}
