/*
 * Geometry is gathered into one vertex and index list per material. Box, quad and fan calls pass
 * their corners down to addVertex and addTriangle, and grids go there directly; both append to
 * whichever group was last selected. That selection is shared state, so a material has to be
 * chosen before the shapes that should carry it. Texture coordinates come from a callback, for
 * which planarUv supplies a ready-made mapping.
 */
#include "MeshBuilder.h"

#include <cmath>

#include <glm/glm.hpp>

using glm::vec2;
using glm::vec3;

// Returning to a material used earlier resumes its existing group, so each name has one group.
// Adding a new one may move the list, which invalidates references obtained from current().
void MeshBuilder::useMaterial(const std::string& material) {
    for (std::size_t i = 0; i < groupList.size(); ++i)
        if (groupList[i].material == material) {
            currentGroup = int(i);
            return;
        }
    groupList.push_back(Group{material, {}, {}});
    currentGroup = int(groupList.size()) - 1;
}

// The index starts at -1, so geometry added before any material is chosen lands in a group named
// "default".
MeshBuilder::Group& MeshBuilder::current() {
    if (currentGroup < 0) useMaterial("default");
    return groupList[std::size_t(currentGroup)];
}

std::uint32_t MeshBuilder::addVertex(const Vertex& vertex) {
    Group& group = current();
    group.vertices.push_back(vertex);
    return std::uint32_t(group.vertices.size() - 1);
}

namespace {
// Positions are written with five decimals; corners that print the same make a
// degenerate triangle for any reader.
bool samePrintedPosition(const vec3& p, const vec3& q) {
    // For example, 0 and 0.000004 both round to 0 and match, while 0.000006 rounds to 1 and
    // differs.
    return glm::all(glm::equal(glm::round(p * 1e5f), glm::round(q * 1e5f)));
}
}  // namespace

// Indices count within the current group, so all three vertices must have been added since that
// group was selected. A dropped triangle leaves its vertices in place.
void MeshBuilder::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Group& group = current();
    const vec3& pa = group.vertices[a].position;
    const vec3& pb = group.vertices[b].position;
    const vec3& pc = group.vertices[c].position;
    if (samePrintedPosition(pa, pb) || samePrintedPosition(pb, pc) || samePrintedPosition(pa, pc)) return;
    // Three distinct corners on one line pass the test above; the cross product, twice the area,
    // catches them.
    if (glm::length(glm::cross(pb - pa, pc - pa)) < 1e-9f) return;
    group.indices.insert(group.indices.end(), {a, b, c});
}

void MeshBuilder::addFan(const std::vector<vec3>& points, vec3 normal, const UvMapping& uv) {
    std::vector<std::uint32_t> ids;
    for (const vec3& p : points) ids.push_back(addVertex({p, normal, uv(p, normal)}));
    // Four points give triangles 0-1-2 and 0-2-3; fewer than three points give none.
    for (std::size_t i = 1; i + 1 < ids.size(); ++i) addTriangle(ids[0], ids[i], ids[i + 1]);
}

void MeshBuilder::addQuad(vec3 a, vec3 b, vec3 c, vec3 d, const UvMapping& uv) {
    // Only a, b and c set the normal, so they must not lie on one line, and d should share their
    // plane.
    vec3 normal = glm::normalize(glm::cross(b - a, c - a));
    addFan({a, b, c, d}, normal, uv);
}

void MeshBuilder::addBox(vec3 lo, vec3 hi, const UvMapping& uv,
                         const std::function<std::string(int)>& faceMaterial) {
    // Corners of each face, counter-clockwise seen from outside.
    const vec3 faces[6][4] = {
        {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
        {{hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        {{hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
    };
    for (int f = 0; f < 6; ++f) {
        std::string material = faceMaterial(f);
        // Skipping before useMaterial keeps a group with an empty name from being created.
        if (material.empty()) continue;
        useMaterial(material);
        addQuad(faces[f][0], faces[f][1], faces[f][2], faces[f][3], uv);
    }
}

void MeshBuilder::addBox(vec3 lo, vec3 hi, const UvMapping& uv) {
    std::string material = current().material;
    addBox(lo, hi, uv, [&material](int) { return material; });
}

void MeshBuilder::addGrid(int columns, int rows, const std::function<vec3(int, int)>& point,
                          const std::function<vec2(int, int)>& uv, bool closedColumns) {
    auto p = [&](int c, int r) {
        // Column -1 becomes the last column and columns + 1 becomes column 1, so normals agree
        // across the seam.
        if (closedColumns) c = (c + columns) % columns;
        return point(c, r);
    };
    std::vector<std::uint32_t> ids;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            // Differences span both neighbours inside the grid and fall back to one side at an
            // open edge.
            int c0 = (closedColumns || c > 0) ? c - 1 : c;
            int c1 = (closedColumns || c < columns) ? c + 1 : c;
            int r0 = r > 0 ? r - 1 : r;
            int r1 = r < rows ? r + 1 : r;
            vec3 along = p(c1, r) - p(c0, r);
            vec3 up = p(c, r1) - p(c, r0);
            vec3 n = glm::cross(along, up);
            float length = glm::length(n);
            // Where a row collapses to one point the cross product is zero, and straight up is
            // used instead of dividing by it.
            n = length > 0.0f ? n / length : vec3(0.0f, 1.0f, 0.0f);
            ids.push_back(addVertex({p(c, r), n, uv(c, r)}));
        }
    auto id = [&](int c, int r) { return ids[std::size_t(r * (columns + 1) + c)]; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            addTriangle(id(c, r), id(c + 1, r), id(c + 1, r + 1));
            addTriangle(id(c, r), id(c + 1, r + 1), id(c, r + 1));
        }
}

std::size_t MeshBuilder::triangleCount() const {
    std::size_t count = 0;
    for (const Group& g : groupList) count += g.indices.size() / 3;
    return count;
}

MeshBuilder::UvMapping planarUv(float metresPerRepeat, vec2 offset) {
    return [metresPerRepeat, offset](vec3 p, vec3 n) {
        vec3 a = glm::abs(n);
        vec2 st;
        // Ties favour the horizontal mapping. The sign flips below make u run rightwards on walls
        // seen from outside, so textures are not mirrored.
        if (a.y >= a.x && a.y >= a.z)
            st = vec2(p.x, p.z);
        else if (a.x >= a.z)
            st = vec2(n.x > 0.0f ? -p.z : p.z, p.y);
        else
            st = vec2(n.z > 0.0f ? p.x : -p.x, p.y);
        return st / metresPerRepeat + offset;
    };
}
