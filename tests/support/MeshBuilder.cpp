/*
 * Collects triangles in memory and turns them into a Mesh at the end. The shape functions work out
 * corners and normals, get whole vertices from vertexAt and pass them to addTriangle, the one
 * place that appends to the two vectors. Calls add up, so one builder can hold several shapes
 * before build copies everything into a new Mesh.
 */
#include "support/MeshBuilder.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "assets/Mesh.h"

namespace {

MeshVertex vertexAt(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& texCoord, int material) {
    MeshVertex vertex;
    vertex.position = glm::vec4(position, 1.0f);
    vertex.normal = glm::vec4(normal, 1.0f);
    vertex.texCoord = texCoord;
    vertex.materialIndex = material;
    return vertex;
}

}  // namespace

void MeshBuilder::addTriangle(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
    for (const MeshVertex* vertex : {&a, &b, &c}) {
        // Triangles share no vertices: each corner gets its own, so index k holds the value k. The
        // size is read before the push, while it still equals the new vertex's position.
        indices.push_back(unsigned(vertices.size()));
        vertices.push_back(*vertex);
    }
}

void MeshBuilder::addQuad(const glm::vec3& centre, const glm::vec3& u, const glm::vec3& v, int material,
                          float uvScale) {
    // u and v must be neither zero nor parallel, or the cross product has no direction to
    // normalize.
    const glm::vec3 normal = glm::normalize(glm::cross(u, v));
    const MeshVertex corners[4] = {
        vertexAt(centre - u - v, normal, glm::vec2(0.0f, 0.0f), material),
        vertexAt(centre + u - v, normal, glm::vec2(uvScale, 0.0f), material),
        vertexAt(centre + u + v, normal, glm::vec2(uvScale, uvScale), material),
        vertexAt(centre - u + v, normal, glm::vec2(0.0f, uvScale), material),
    };
    // Both triangles keep the corners' order: the first has edges 2u and 2u + 2v, whose cross
    // product is 4(u × v), so the winding agrees with the normal.
    addTriangle(corners[0], corners[1], corners[2]);
    addTriangle(corners[0], corners[2], corners[3]);
}

void MeshBuilder::addGrid(const glm::vec3& centre, const glm::vec3& u, const glm::vec3& v, int cells, int material,
                          float metresPerTile) {
    const glm::vec3 normal = glm::normalize(glm::cross(u, v));
    // u and v are half-edges, hence the 2: with |u| = 20 and 80 cells a step is 0.5, and at 4
    // metres per tile the last texture coordinate is 80 × 0.5 / 4 = 10. cells must be above zero.
    const glm::vec3 du = u * (2.0f / float(cells)), dv = v * (2.0f / float(cells));
    const glm::vec3 origin = centre - u - v;
    auto corner = [&](int i, int j) {
        const glm::vec3 position = origin + du * float(i) + dv * float(j);
        const glm::vec2 tile(glm::length(du) * float(i) / metresPerTile, glm::length(dv) * float(j) / metresPerTile);
        return vertexAt(position, normal, tile, material);
    };
    // In square blocks of cells, so that consecutive triangles lie close together.
    constexpr int block = 8;
    // The min calls cut the last block short when cells is no multiple of 8: 20 cells give blocks
    // of 8, 8 and 4.
    for (int blockJ = 0; blockJ < cells; blockJ += block)
        for (int blockI = 0; blockI < cells; blockI += block)
            for (int j = blockJ; j < std::min(blockJ + block, cells); ++j)
                for (int i = blockI; i < std::min(blockI + block, cells); ++i) {
                    addTriangle(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
                    addTriangle(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
                }
}

void MeshBuilder::addBox(const glm::vec3& centre, float halfSize, int material) {
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {1.0f, -1.0f}) {
            const glm::vec3 normal = axes[axis] * side;
            const glm::vec3 u = axes[(axis + 1) % 3] * halfSize;
            const glm::vec3 v = glm::cross(normal, u);  // u × v points along the normal
            addQuad(centre + normal * halfSize, u, v, material);
        }
}

void MeshBuilder::addSphere(const glm::vec3& centre, float radius, int bands, int material) {
    const float pi = 3.14159265358979f;
    auto at = [&](int latitude, int longitude) {
        const float theta = pi * float(latitude) / float(bands), phi = 2.0f * pi * float(longitude) / float(2 * bands);
        const glm::vec3 normal(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
        return vertexAt(centre + normal * radius, normal, glm::vec2(0.0f), material);
    };
    // From the north pole down, each band's quads counter-clockwise seen from outside.
    for (int latitude = 0; latitude < bands; ++latitude)
        for (int longitude = 0; longitude < 2 * bands; ++longitude) {
            const MeshVertex a = at(latitude, longitude), b = at(latitude + 1, longitude);
            const MeshVertex c = at(latitude + 1, longitude + 1), d = at(latitude, longitude + 1);
            // At the north pole a and d coincide, at the south pole b and c do, so the triangle
            // without area is left out there. 12 bands give 24 × 22 = 528 triangles.
            if (latitude > 0) addTriangle(a, b, d);
            if (latitude < bands - 1) addTriangle(b, c, d);
        }
}

Mesh* MeshBuilder::build() const {
    auto* mesh = new Mesh(GL_TRIANGLES);
    auto* vertexCopy = new MeshVertex[vertices.size()];
    auto* indexCopy = new unsigned[indices.size()];
    std::copy(vertices.begin(), vertices.end(), vertexCopy);
    std::copy(indices.begin(), indices.end(), indexCopy);
    // As a model's mesh: with its bounding sphere, which culling and the shadow maps use.
    mesh->loadFromTriangles(vertexCopy, int(vertices.size()), indexCopy, int(indices.size() / 3));
    return mesh;
}
