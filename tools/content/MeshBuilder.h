#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// Collects triangles grouped by material. Every vertex carries a normal and a
// texture coordinate; triangles are counter-clockwise seen from their front.
class MeshBuilder {
public:
    struct Vertex {
        glm::vec3 position;
        glm::vec3 normal;
        glm::vec2 uv;
    };
    struct Group {
        std::string material;
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;  // three per triangle
    };
    // Maps a point and its face normal to a texture coordinate.
    using UvMapping = std::function<glm::vec2(glm::vec3 position, glm::vec3 normal)>;

    void useMaterial(const std::string& material);
    std::uint32_t addVertex(const Vertex& vertex);
    // Drops degenerate triangles (corners that coincide once written), which importers discard.
    void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);

    // A flat polygon, convex or star-shaped from its first vertex, fanned from it.
    void addFan(const std::vector<glm::vec3>& points, glm::vec3 normal, const UvMapping& uv);
    void addQuad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, const UvMapping& uv);
    // Axis-aligned box; faceMaterial picks a material per face (-X, +X, -Y, +Y, -Z, +Z),
    // an empty name leaves that face out.
    void addBox(glm::vec3 minimum, glm::vec3 maximum, const UvMapping& uv,
                const std::function<std::string(int face)>& faceMaterial);
    void addBox(glm::vec3 minimum, glm::vec3 maximum, const UvMapping& uv);
    // A (columns + 1) x (rows + 1) grid of points, smooth normals from neighbouring
    // points; closedColumns joins the last column to the first.
    void addGrid(int columns, int rows, const std::function<glm::vec3(int column, int row)>& point,
                 const std::function<glm::vec2(int column, int row)>& uv, bool closedColumns);

    const std::vector<Group>& groups() const { return groupList; }
    std::size_t triangleCount() const;

private:
    Group& current();

    std::vector<Group> groupList;
    int currentGroup = -1;
};

// World-planar texture mapping: the face's two in-plane axes, divided by the
// size in metres of one texture repeat. Walls keep "up" along v.
MeshBuilder::UvMapping planarUv(float metresPerRepeat, glm::vec2 offset = glm::vec2(0.0f));
