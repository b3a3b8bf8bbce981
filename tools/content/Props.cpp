/*
 * Builds the crate, sphere and ship meshes in code, together with the material lists and material
 * texts that go with them. Flat faces are made from corner points, compared with an outward
 * direction and reversed when they wind the wrong way; curved parts rely on the order of their
 * rows and columns instead. Each builder selects a material by name before adding geometry, and
 * those names must match the ones in the material lists.
 */
#include "Props.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

using glm::vec2;
using glm::vec3;

namespace Props {
namespace {

constexpr float pi = 3.14159265358979323846f;

// A face of a convex solid centred on the origin, turned to face outwards.
void addOutwardPolygon(MeshBuilder& mesh, std::vector<vec3> points, vec3 normal,
                       const MeshBuilder::UvMapping& uv) {
    // The sum points the same way as the average, and only the sign of the dot product matters, so
    // it is not divided. The test needs at least three points, the first three not on one line,
    // and a solid around the origin.
    vec3 centre(0.0f);
    for (const vec3& p : points) centre += p;
    vec3 winding = glm::cross(points[1] - points[0], points[2] - points[0]);
    if (glm::dot(winding, centre) < 0.0f) std::reverse(points.begin(), points.end());
    mesh.addFan(points, normal, uv);
}

vec3 axisVector(int axis, float value) {
    vec3 v(0.0f);
    v[axis] = value;
    return v;
}

}  // namespace

// ---- Crate ----

MeshBuilder buildCrate() {
    // inner is 0.475, so faces stop 0.025 short of each edge; the strips and corners fill the gap
    // and the overall size stays 1.
    const float h = 0.5f, inner = 0.5f - 0.025f;
    const MeshBuilder::UvMapping uv = planarUv(1.0f, vec2(0.5f));
    MeshBuilder mesh;
    mesh.useMaterial("CrateWood");
    // Six inset faces.
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            // The other two axes, for example 2 and 0 when axis is 1. The same corner order turns
            // one way for sign 1 and the other for -1; addOutwardPolygon evens that out.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            vec3 c = axisVector(axis, sign * h);
            addOutwardPolygon(
                mesh,
                {c + axisVector(u, -inner) + axisVector(v, -inner),
                 c + axisVector(u, inner) + axisVector(v, -inner), c + axisVector(u, inner) + axisVector(v, inner),
                 c + axisVector(u, -inner) + axisVector(v, inner)},
                axisVector(axis, sign), uv);
        }
    // Twelve chamfer strips between neighbouring faces.
    for (int along = 0; along < 3; ++along) {
        int i = (along + 1) % 3, j = (along + 2) % 3;
        for (float si : {-1.0f, 1.0f})
            for (float sj : {-1.0f, 1.0f}) {
                // Each strip joins the rims of two faces: with both signs positive it slopes from
                // (0.5, 0.475) to (0.475, 0.5) in the i, j plane. The onJ edge is listed backwards
                // below so the outline does not cross itself.
                vec3 onI = axisVector(i, si * h) + axisVector(j, sj * inner);
                vec3 onJ = axisVector(j, sj * h) + axisVector(i, si * inner);
                vec3 normal = glm::normalize(axisVector(i, si) + axisVector(j, sj));
                addOutwardPolygon(mesh,
                                  {onI + axisVector(along, -inner), onI + axisVector(along, inner),
                                   onJ + axisVector(along, inner), onJ + axisVector(along, -inner)},
                                  normal, uv);
            }
    }
    // Eight corner triangles.
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f}) {
                vec3 s(sx, sy, sz);
                std::vector<vec3> corner;
                for (int axis = 0; axis < 3; ++axis) {
                    vec3 p = s * inner;
                    // One coordinate on the face and two on the inset give exactly a face corner,
                    // such as (0.5, 0.475, 0.475), so the triangle leaves no gap.
                    p[axis] = s[axis] * h;
                    corner.push_back(p);
                }
                addOutwardPolygon(mesh, corner, glm::normalize(s), uv);
            }
    return mesh;
}

std::vector<ObjWriter::Material> crateMaterials() { return {{"CrateWood", vec3(1.0f), 12.0f, "crate.tga"}}; }

// ---- Sphere ----

MeshBuilder buildSphere() {
    const int segments = 24, rings = 12;
    MeshBuilder mesh;
    mesh.useMaterial("SunSurface");
    std::vector<std::uint32_t> ids;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            float polar = pi * (1.0f - float(r) / float(rings));  // from the bottom pole up
            float azimuth = 2.0f * pi * float(s) / float(segments);
            vec3 p(std::sin(polar) * std::cos(azimuth), std::cos(polar), -std::sin(polar) * std::sin(azimuth));
            // Column 24 repeats column 0 with u = 1 instead of 0, so the texture does not run
            // backwards across the last strip. The position is set directly because sin(2 * pi) in
            // float is not exactly 0 and could leave a hairline gap.
            if (s == segments) p = vec3(std::sin(polar), std::cos(polar), 0.0f);
            ids.push_back(mesh.addVertex({p, p, vec2(float(s) / float(segments), float(r) / float(rings))}));
        }
    auto id = [&](int s, int r) { return ids[std::size_t(r * (segments + 1) + s)]; };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // At azimuth 0 columns run towards -Z and rows towards +Y, so this corner order winds
            // counter-clockwise seen from outside; it depends on the minus sign in p.z.
            mesh.addTriangle(id(s, r), id(s + 1, r), id(s + 1, r + 1));
            mesh.addTriangle(id(s, r), id(s + 1, r + 1), id(s, r + 1));
        }
    return mesh;
}

std::vector<ObjWriter::Material> sphereMaterials() { return {{"SunSurface", vec3(1.0f, 0.93f, 0.75f), 1.0f, ""}}; }

// ---- Ship ----

namespace {

// Cross-section of the hull at s (0 tail, 1 nose): half width, half height, centre height.
struct Section {
    float halfWidth, halfHeight, centre;
};

// pow of a negative base with a fractional exponent is NaN, hence the max. The added constants
// keep the nose from shrinking to a point: it ends at half width 0.008 and half height 0.006,
// against 0.198 and 0.116 at the tail.
Section hullSection(float s) {
    float width = 0.19f * std::pow(std::max(0.0f, 1.0f - std::pow(s, 2.2f)), 0.55f) + 0.008f;
    float height = 0.11f * std::pow(std::max(0.0f, 1.0f - std::pow(s, 2.0f)), 0.6f) + 0.006f;
    return {width, height, 0.02f * s};
}

constexpr float tailY = -0.75f, noseY = 0.85f;

// Superellipse point of a section: flat-sided, round-cornered.
vec3 hullPoint(float s, float angle) {
    Section section = hullSection(s);
    float c = std::cos(angle), n = std::sin(angle);
    // The power works on the magnitude and copysign restores the side. At 45 degrees the factor is
    // about 0.76, fuller than the 0.71 of an ellipse.
    float x = section.halfWidth * std::copysign(std::pow(std::fabs(c), 0.8f), c);
    float z = section.centre + section.halfHeight * std::copysign(std::pow(std::fabs(n), 0.8f), n);
    return vec3(x, tailY + (noseY - tailY) * s, z);
}

void addHull(MeshBuilder& mesh) {
    const int around = 28, along = 30;
    mesh.useMaterial("ShipHull");
    mesh.addGrid(
        around, along,
        [&](int column, int row) {
            // Angle decreasing with the column keeps the faces turned outwards.
            return hullPoint(float(row) / float(along), -2.0f * pi * float(column) / float(around));
        },
        [&](int column, int row) { return vec2(float(column) / float(around), float(row) / float(along)); }, true);
    // Caps at the tail and the nose.
    for (float s : {0.0f, 1.0f}) {
        std::vector<vec3> cap;
        for (int i = 0; i < around; ++i) cap.push_back(hullPoint(s, 2.0f * pi * float(i) / float(around)));
        vec3 normal(0.0f, s == 0.0f ? -1.0f : 1.0f, 0.0f);
        vec3 winding = glm::cross(cap[1] - cap[0], cap[2] - cap[0]);
        if (glm::dot(winding, normal) < 0.0f) std::reverse(cap.begin(), cap.end());
        mesh.addFan(cap, normal, [](vec3 p, vec3) { return vec2(p.x * 2.0f + 0.5f, p.z * 2.0f + 0.5f); });
    }
}

// A thin tapered slab between a root and a tip chord (wings and fins).
void addPanel(MeshBuilder& mesh, vec3 rootFront, vec3 rootBack, vec3 tipFront, vec3 tipBack, vec3 thicknessAxis,
              float rootThickness, float tipThickness) {
    vec3 rootOffset = thicknessAxis * (0.5f * rootThickness), tipOffset = thicknessAxis * (0.5f * tipThickness);
    // Corners 0 to 3 lie on the minus side in the order root front, root back, tip back, tip
    // front; 4 to 7 repeat that order on the plus side. The faces table relies on this.
    vec3 corners[8] = {rootFront - rootOffset, rootBack - rootOffset, tipBack - tipOffset, tipFront - tipOffset,
                       rootFront + rootOffset, rootBack + rootOffset, tipBack + tipOffset, tipFront + tipOffset};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    vec3 centre(0.0f);
    for (const vec3& c : corners) centre += c * 0.125f;
    const MeshBuilder::UvMapping uv = [](vec3 p, vec3) { return vec2(p.x * 0.8f + 0.5f, p.y * 0.8f + 0.5f); };
    for (const auto& f : faces) {
        std::vector<vec3> quad{corners[f[0]], corners[f[1]], corners[f[2]], corners[f[3]]};
        vec3 winding = glm::cross(quad[1] - quad[0], quad[2] - quad[0]);
        vec3 middle = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
        // Compared with the panel's own centre, since panels lie away from the origin. Mirroring a
        // panel turns its faces over, so the table's order alone cannot suit both sides.
        if (glm::dot(winding, middle - centre) < 0.0f) std::reverse(quad.begin(), quad.end());
        mesh.addFan(quad, glm::normalize(glm::cross(quad[1] - quad[0], quad[2] - quad[0])), uv);
    }
}

void addWingsAndFins(MeshBuilder& mesh) {
    mesh.useMaterial("ShipHull");
    for (float side : {-1.0f, 1.0f}) {
        // The root at x = 0.16 sits just inside the hull: at y = 0.15, s is 0.5625 and the half
        // width about 0.166. Moving it outwards would open a gap.
        addPanel(mesh, vec3(side * 0.16f, 0.15f, 0.0f), vec3(side * 0.16f, -0.6f, 0.0f),
                 vec3(side * 0.72f, -0.32f, 0.05f), vec3(side * 0.72f, -0.58f, 0.05f), vec3(0, 0, 1), 0.045f,
                 0.015f);
        addPanel(mesh, vec3(side * 0.1f, -0.42f, 0.08f), vec3(side * 0.1f, -0.74f, 0.08f),
                 vec3(side * 0.2f, -0.66f, 0.36f), vec3(side * 0.2f, -0.8f, 0.36f), vec3(1, 0, 0), 0.03f, 0.012f);
    }
}

// A revolved profile about an axis parallel to Y through (x, z).
void addRevolved(MeshBuilder& mesh, float x, float z, const std::vector<vec2>& profile, int segments) {
    mesh.addGrid(
        segments, int(profile.size()) - 1,
        [&](int column, int row) {
            float angle = 2.0f * pi * float(column) / float(segments);
            const vec2& p = profile[std::size_t(row)];
            // Radius p.x about the axis, position p.y along it; faces outwards.
            return vec3(x + p.x * std::cos(angle), p.y, z + p.x * std::sin(angle));
        },
        [&](int column, int row) {
            return vec2(float(column) / float(segments), float(row) / float(profile.size()));
        },
        true);
}

void addEngines(MeshBuilder& mesh) {
    for (float side : {-1.0f, 1.0f}) {
        float x = side * 0.085f;
        mesh.useMaterial("ShipHull");
        // Outer nacelle from the nozzle lip forward, then the inner wall back to the glowing core.
        addRevolved(mesh, x, 0.0f, {{0.072f, -0.72f}, {0.075f, -0.8f}, {0.068f, -0.86f}, {0.058f, -0.87f}}, 20);
        // Starts at the nacelle's last point and ends at radius 0.05, y = -0.84, where the core
        // disc lies; change these numbers together.
        addRevolved(mesh, x, 0.0f, {{0.058f, -0.87f}, {0.05f, -0.84f}}, 20);
        mesh.useMaterial("ShipEngineGlow");
        std::vector<vec3> core;
        for (int i = 0; i < 20; ++i) {
            float angle = 2.0f * pi * float(i) / 20.0f;
            core.push_back(vec3(x + 0.05f * std::cos(angle), -0.84f, 0.05f * std::sin(angle)));
        }
        vec3 normal(0.0f, -1.0f, 0.0f);
        if (glm::dot(glm::cross(core[1] - core[0], core[2] - core[0]), normal) < 0.0f)
            std::reverse(core.begin(), core.end());
        mesh.addFan(core, normal, [](vec3 p, vec3) { return vec2(p.x * 5.0f, p.z * 5.0f); });
    }
}

void addCanopy(MeshBuilder& mesh) {
    mesh.useMaterial("ShipCanopy");
    const int around = 16, up = 6;
    // 0.64 is the hull position of y = 0.28, since (0.28 + 0.75) / 1.6 is about 0.64; moving the
    // canopy along Y means changing both.
    const vec3 centre(0.0f, 0.28f, hullSection(0.64f).halfHeight + 0.02f);
    const vec3 radii(0.07f, 0.2f, 0.075f);
    mesh.addGrid(
        around, up,
        [&](int column, int row) {
            float azimuth = 2.0f * pi * float(column) / float(around);
            // Falls from just over a quarter turn at the base to 0.01 at the top, so the last ring
            // keeps a small radius instead of collapsing to a point.
            float polar = 0.5f * pi * (1.0f - float(row) / float(up)) + 0.01f;
            return centre + vec3(radii.x * std::sin(polar) * std::cos(azimuth),
                                 radii.y * std::sin(polar) * std::sin(azimuth), radii.z * std::cos(polar));
        },
        [&](int column, int row) { return vec2(float(column) / float(around), float(row) / float(up)); }, true);
}

}  // namespace

// Every part selects its own material first, so the order of these calls does not affect which
// material a part gets.
MeshBuilder buildShip() {
    MeshBuilder mesh;
    addHull(mesh);
    addWingsAndFins(mesh);
    addEngines(mesh);
    addCanopy(mesh);
    return mesh;
}

std::vector<ObjWriter::Material> shipMaterials() {
    return {{"ShipHull", vec3(1.0f), 60.0f, "corvath2_hull.tga"},
            {"ShipCanopy", vec3(0.10f, 0.16f, 0.26f), 120.0f, ""},
            {"ShipEngineGlow", vec3(0.55f, 0.85f, 1.0f), 1.0f, ""}};
}

// Repeats the colour ShipEngineGlow has in shipMaterials, so the two should change together.
std::vector<std::pair<std::string, std::string>> shipMaterialFiles() {
    return {{"ShipEngineGlow", "type glowing\nglowFactor 4\ndiffuseColour 0.55 0.85 1\n===\n"}};
}

// Each text closes with a === line. glowFactor appears only with type glowing, and the textured
// entry has no colour line.
std::vector<std::pair<std::string, std::string>> boxMaterialFiles() {
    return {
        {"MatSztuczka01", "type glowing\nglowFactor 4\ndiffuseColour 1 0.45 0.1\n===\n"},
        {"MatSztuczka02", "type glowing\nglowFactor 4\ndiffuseColour 0.1 0.65 1\n===\n"},
        {"MatSztuczka03", "type textured\n===\n"},
        {"MatSztuczka04", "type flatColour\ndiffuseColour 0.62 0.08 0.07\n===\n"},
        {"MatSztuczka05", "type glowing\nglowFactor 3.5\ndiffuseColour 0.35 1 0.25\n===\n"},
        {"MatSztuczka06", "type mirror\ndiffuseColour 0.9 0.9 0.92\n===\n"},
        {"MatSztuczka07", "type macro\ndiffuseColour 0.85 0.7 0.2\n===\n"},
        {"MatSztuczka08", "type glowing\nglowFactor 4\ndiffuseColour 0.8 0.25 1\n===\n"},
    };
}

}  // namespace Props
