#pragma once
#include <vector>

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <glm/glm.hpp>

// A mesh's triangles for the physics engine, in their drawing order, over the
// distinct corner positions: the engine sees the same triangles as it would
// from a copy of every corner, in a third of the memory (the hall's 177,000
// triangles have 98,000 distinct corners).
class CollisionTriangles : public btTriangleIndexVertexArray {
public:
    // `cornerPositions[i]` is the position of corner i; three corners make a triangle.
    explicit CollisionTriangles(const std::vector<glm::vec3>& cornerPositions);

    int distinctCorners() const { return int(positions.size() / 3); }

private:
    std::vector<float> positions;  // x, y, z of each distinct corner
    std::vector<int> indices;      // three per triangle
};
