/*
 * Turns a flat list of triangle corners into an indexed mesh for Bullet. Each corner is looked up
 * by the bits of its position; a new position is appended, a known one reuses its index. Bullet
 * keeps pointers into the two vectors and copies nothing, so they must not change once the mesh is
 * added.
 */
#include "assets/CollisionTriangles.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// Positions are told apart by their bits, so the engine reads every corner's
// coordinates exactly as given.
struct PositionBits {
    std::uint32_t x, y, z;
    bool operator==(const PositionBits& other) const { return x == other.x && y == other.y && z == other.z; }
};

struct PositionBitsHash {
    size_t operator()(const PositionBits& p) const {
        std::uint64_t h = p.x;
        h = h * 0x9E3779B97F4A7C15ull ^ p.y;
        h = h * 0x9E3779B97F4A7C15ull ^ p.z;
        return size_t(h ^ (h >> 29));
    }
};

// Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match an identical NaN.
PositionBits bitsOf(const glm::vec3& p) {
    PositionBits bits;
    std::memcpy(&bits.x, &p.x, 4);
    std::memcpy(&bits.y, &p.y, 4);
    std::memcpy(&bits.z, &p.z, 4);
    return bits;
}

}  // namespace

CollisionTriangles::CollisionTriangles(const std::vector<glm::vec3>& cornerPositions) {
    // One or two corners left over after the last full triangle are dropped.
    const size_t triangles = cornerPositions.size() / 3;
    indices.reserve(triangles * 3);
    std::unordered_map<PositionBits, int, PositionBitsHash> seen;
    seen.reserve(triangles);
    for (size_t corner = 0; corner < triangles * 3; ++corner) {
        const glm::vec3& p = cornerPositions[corner];
        // Corners A B C, A C D store four positions and the indices 0 1 2, 0 2 3.
        auto [entry, added] = seen.try_emplace(bitsOf(p), int(positions.size() / 3));
        if (added) positions.insert(positions.end(), {p.x, p.y, p.z});
        indices.push_back(entry->second);
    }
    // This may move the data, so it comes before the pointers are taken.
    positions.shrink_to_fit();

    btIndexedMesh mesh;
    mesh.m_numTriangles = int(triangles);
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
    mesh.m_triangleIndexStride = 3 * int(sizeof(int));
    mesh.m_numVertices = distinctCorners();
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(positions.data());
    mesh.m_vertexStride = 3 * int(sizeof(float));
    mesh.m_indexType = PHY_INTEGER;
    mesh.m_vertexType = PHY_FLOAT;
    addIndexedMesh(mesh, PHY_INTEGER);
}
