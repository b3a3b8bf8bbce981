#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "assets/MeshVertex.h"

class Mesh;

// Builds a mesh of indexed triangles in the test, the way a model file's import
// hands them over: every face with its normal, texture coordinates and
// material, counter-clockwise when seen from the side its normal points to.
class MeshBuilder {
public:
    // A planar quad from its centre and two half-edges; `u` × `v` gives the
    // side it faces. Texture coordinates run from 0 to `uvScale` across it.
    void addQuad(const glm::vec3& centre, const glm::vec3& u, const glm::vec3& v, int material,
                 float uvScale = 1.0f);
    // A grid of cells × cells quads over the same area, in blocks of 8 × 8
    // cells, for meshes large enough to have triangle clusters of nearby
    // triangles; texture coordinates are metres along the grid / `metresPerTile`.
    void addGrid(const glm::vec3& centre, const glm::vec3& u, const glm::vec3& v, int cells, int material,
                 float metresPerTile);
    // A box from its centre and half size, faces pointing out.
    void addBox(const glm::vec3& centre, float halfSize, int material);
    // A sphere of latitude and longitude bands, faces pointing out.
    void addSphere(const glm::vec3& centre, float radius, int bands, int material);

    // The mesh, its buffers uploaded, with a bounding sphere, material runs and clusters.
    Mesh* build() const;

private:
    void addTriangle(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c);
    std::vector<MeshVertex> vertices;
    std::vector<unsigned> indices;
};
