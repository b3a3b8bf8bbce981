/*
 * Builds the geometry of a two-storey court with surrounding galleries, and the material and
 * texture lists that go with it. buildHall passes one MeshBuilder through helpers for floors,
 * columns, the four court sides and the outer walls. Work along a side is done in that side's own
 * coordinates, which SideFrame turns into scene positions, so one routine serves four directions.
 * Faces take the material last set with useMaterial unless a box names its own, so a helper that
 * sets none depends on its caller. buildBoundary makes a separate, plain shell around the same
 * outer walls.
 */
#include "Hall.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "HallLayout.h"

using glm::vec2;
using glm::vec3;

namespace Hall {
namespace {

using namespace HallLayout;
constexpr float pi = 3.14159265358979323846f;

// ---- Materials ----

const std::string courtFloor = "HallCourtFloor";
const std::string galleryFloor = "HallGalleryFloor";
const std::string ashlarStone = "HallAshlar";
const std::string travertineStone = "HallTravertine";
const std::string whiteMarble = "HallWhiteMarble";
const std::string greenMarble = "HallGreenMarble";
const std::string woodCeiling = "HallWoodCeiling";
const std::string redPlaster = "HallPlasterRed";
const std::string ochrePlaster = "HallPlasterOchre";
const std::string roofTiles = "HallRoof";
const std::string bronze = "HallBronze";
const std::string lampGlow = "HallLampGlow";

// The scale is in metres per texture repeat; the arch code divides by the same 2.4 by hand, so the
// two must change together.
const MeshBuilder::UvMapping stoneUv = planarUv(2.4f);
const MeshBuilder::UvMapping marbleUv = planarUv(0.8f);

// ---- Frames: a runs along a side, y up, b towards the court ----

struct SideFrame {
    // The point a = 0, b = 0 at floor height. `along` and `front` are unit axis vectors with along
    // x up = front, and the winding of the faces built from a frame relies on that.
    vec3 origin;
    vec3 along;
    vec3 front;
    float length;
    bool ownsCorners;  // north and south runs reach over the corners, east and west stop short

    // A negative b lies behind the line, away from the court. On the north colonnade (2, 1, 0.4)
    // becomes (courtWest + 2, 1, courtNorth + 0.4).
    vec3 point(float a, float y, float b) const { return origin + along * a + vec3(0.0f, y, 0.0f) + front * b; }
    vec3 point(vec3 local) const { return point(local.x, local.y, local.z); }
};

// Colonnade lines around the court, counter-clockwise seen from above.
std::vector<SideFrame> colonnades() {
    // Each side starts at the corner where the one before it ends, and long and short sides
    // alternate. That is why giving the corners to north and south settles all four of them.
    return {{{courtWest, 0, courtNorth}, {1, 0, 0}, {0, 0, 1}, courtEast - courtWest, true},
            {{courtEast, 0, courtNorth}, {0, 0, 1}, {-1, 0, 0}, courtSouth - courtNorth, false},
            {{courtEast, 0, courtSouth}, {-1, 0, 0}, {0, 0, -1}, courtEast - courtWest, true},
            {{courtWest, 0, courtSouth}, {0, 0, -1}, {1, 0, 0}, courtSouth - courtNorth, false}};
}

// Inner faces of the outer walls, facing the court.
std::vector<SideFrame> outerWalls() {
    return {{{outerWest, 0, outerNorth}, {1, 0, 0}, {0, 0, 1}, outerEast - outerWest, true},
            {{outerEast, 0, outerNorth}, {0, 0, 1}, {-1, 0, 0}, outerSouth - outerNorth, false},
            {{outerEast, 0, outerSouth}, {-1, 0, 0}, {0, 0, -1}, outerEast - outerWest, true},
            {{outerWest, 0, outerSouth}, {0, 0, -1}, {1, 0, 0}, outerSouth - outerNorth, false}};
}

// Where a continuous member of cross-section [bBack, bFront] starts and ends along
// a side, so the runs of two sides meet at a corner without overlapping.
vec2 memberRun(const SideFrame& side, float bBack, float bFront) {
    // For a member from -0.4 to 0.4 a north run goes from -0.4 to length + 0.4 and fills both
    // corner squares, while an east run goes from 0.4 to length - 0.4 and begins where the north
    // member's front ends.
    if (side.ownsCorners) return {bBack, side.length - bBack};
    return {bFront, side.length - bFront};
}

// The index of the box face (-X, +X, -Y, +Y, -Z, +Z) whose normal is `direction`.
int faceIndexOf(vec3 direction) {
    // Expects a unit vector along an axis; the 0.5 thresholds only absorb rounding. Whatever
    // matches none of the tests counts as +Z.
    if (direction.x < -0.5f) return 0;
    if (direction.x > 0.5f) return 1;
    if (direction.y < -0.5f) return 2;
    if (direction.y > 0.5f) return 3;
    return direction.z < -0.5f ? 4 : 5;
}

// Adds a box given in a side's coordinates. On some sides an axis runs backwards in the scene, so
// the two mapped corners are sorted again by minimum and maximum before the box is made.
void addFrameBox(MeshBuilder& mesh, const SideFrame& side, vec3 localMin, vec3 localMax,
                 const std::string& material, const MeshBuilder::UvMapping& uv, int omittedFace = -1) {
    vec3 a = side.point(localMin), b = side.point(localMax);
    mesh.addBox(glm::min(a, b), glm::max(a, b), uv,
                [&](int face) { return face == omittedFace ? std::string() : material; });
}

// A flat polygon whose vertices may come in either order: it is turned to face `normal`.
void addOrientedFan(MeshBuilder& mesh, std::vector<vec3> points, vec3 normal, const MeshBuilder::UvMapping& uv) {
    // The summed cross products point along the polygon's normal as wound, with twice its area as
    // length. Reversing everything but the first point turns the winding and keeps the hub of the
    // fan, which matters for the concave spandrels: their triangles cover the right area only from
    // that corner.
    vec3 sum(0.0f);
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        sum += glm::cross(points[i] - points[0], points[i + 1] - points[0]);
    if (glm::dot(sum, normal) < 0.0f) std::reverse(points.begin() + 1, points.end());
    mesh.addFan(points, normal, uv);
}

// ---- Turned work: bases, capitals, balusters ----

// Revolves a profile of (radius, height) points about the vertical axis through (x, z).
void addLathe(MeshBuilder& mesh, float x, float z, const std::vector<vec2>& profile, int segments, int uvRepeats,
              float metresPerRepeat) {
    // The texture runs along the profile by its true length, so steep and flat parts are stretched
    // alike. The profile needs at least two points.
    std::vector<float> distance(profile.size(), 0.0f);
    for (std::size_t i = 1; i < profile.size(); ++i)
        distance[i] = distance[i - 1] + glm::length(profile[i] - profile[i - 1]);
    // The order of the profile decides which way the surface faces: rising points face outward, a
    // shrinking radius at one height faces up and a growing one faces down.
    mesh.addGrid(
        segments, int(profile.size()) - 1,
        [&](int column, int row) {
            float angle = 2.0f * pi * float(column) / float(segments);
            const vec2& p = profile[std::size_t(row)];
            return vec3(x + p.x * std::cos(angle), p.y, z - p.x * std::sin(angle));
        },
        [&](int column, int row) {
            return vec2(float(uvRepeats) * float(column) / float(segments),
                        distance[std::size_t(row)] / metresPerRepeat);
        },
        true);
}

// Points along a quarter or half ellipse from angle a0 to a1 (radians) around a centre.
void appendArc(std::vector<vec2>& profile, vec2 centre, vec2 radii, float a0, float a1, int steps) {
    // Both ends are included, so `steps` segments give steps + 1 points. The lower torus at scale
    // 1 runs with 8 steps from radius 0.295 at its foot, through 0.345 at mid-height, back to
    // 0.295.
    for (int i = 0; i <= steps; ++i) {
        float a = a0 + (a1 - a0) * float(i) / float(steps);
        profile.push_back(centre + vec2(radii.x * std::cos(a), radii.y * std::sin(a)));
    }
}

// An Attic base: two tori with a flat step between them, scaled by s, from height y0.
void addColumnBase(MeshBuilder& mesh, float x, float z, float y0, float s) {
    // The parts add up to a height of 0.17 s: 0.1 for the lower torus and 0.07 for the upper one.
    // The column functions start their shafts at that height, so a change here must be repeated
    // there.
    mesh.useMaterial(whiteMarble);
    std::vector<vec2> lowerTorus;
    appendArc(lowerTorus, vec2(0.295f * s, y0 + 0.05f * s), vec2(0.05f * s), -0.5f * pi, 0.5f * pi, 8);
    addLathe(mesh, x, z, lowerTorus, 40, 2, 0.8f);
    float step = y0 + 0.1f * s;
    addLathe(mesh, x, z, {{0.295f * s, step}, {0.27f * s, step}}, 40, 2, 0.8f);
    std::vector<vec2> upperTorus;
    appendArc(upperTorus, vec2(0.27f * s, step + 0.035f * s), vec2(0.035f * s), -0.5f * pi, 0.5f * pi, 6);
    addLathe(mesh, x, z, upperTorus, 40, 2, 0.8f);
    // The top ring reaches under the flutes' channels, so none opens into the base.
    float top = step + 0.07f * s;
    addLathe(mesh, x, z, {{0.27f * s, top}, {0.2f * s, top}}, 40, 2, 0.8f);
}

// A Tuscan capital under a square abacus whose top is at yTop, scaled by s.
void addColumnCapital(MeshBuilder& mesh, float x, float z, float yTop, float s) {
    // Built downwards from yTop: 0.1 s of abacus, 0.15 s of echinus and 0.04 s of neck, together
    // the 0.29 s that the column functions subtract to find the shaft's top. The first ring closes
    // the underside between the shaft and the wider neck.
    mesh.useMaterial(whiteMarble);
    float abacusBottom = yTop - 0.1f * s;
    float neck = abacusBottom - 0.19f * s;
    float neckRadius = 0.228f * s;
    addLathe(mesh, x, z, {{0.18f * s, neck}, {neckRadius, neck}}, 40, 2, 0.8f);
    addLathe(mesh, x, z, {{neckRadius, neck}, {neckRadius, neck + 0.04f * s}}, 40, 2, 0.8f);
    std::vector<vec2> echinus;
    float echinusBottom = neck + 0.04f * s;
    for (int i = 0; i <= 8; ++i) {
        float a = 0.5f * pi * float(i) / 8.0f;
        // At i = 0 this is the neck's radius at the echinus's bottom, at i = 8 radius 0.36 s right
        // under the abacus. The sine widens the curve early and the cosine lifts it late, which
        // gives the rounded bulge.
        echinus.push_back({neckRadius + (0.36f * s - neckRadius) * std::sin(a),
                           abacusBottom - (abacusBottom - echinusBottom) * std::cos(a)});
    }
    addLathe(mesh, x, z, echinus, 40, 2, 0.8f);
    float half = 0.37f * s;
    mesh.addBox(vec3(x - half, abacusBottom, z - half), vec3(x + half, yTop, z + half), marbleUv);
}

// A fluted shaft with entasis: twenty flutes, each a shallow concave channel.
void addFlutedShaft(MeshBuilder& mesh, float x, float z, float y0, float y1, float r0, float r1) {
    // Each flute takes four of the 80 columns around the shaft, and the taper follows the height
    // in six rows.
    mesh.useMaterial(whiteMarble);
    const int flutes = 20, perFlute = 4, rows = 6;
    const float depth = 0.055f * r0;
    mesh.addGrid(
        flutes * perFlute, rows,
        [=](int column, int row) {
            float s = float(row) / float(rows);
            // The power 1.6 holds the taper back near the foot: halfway up only about 0.33 of it
            // is used, so a shaft from 0.255 to 0.215 still measures about 0.242 there.
            float radius = r0 - (r0 - r1) * std::pow(s, 1.6f);
            float t = float(column % perFlute) / float(perFlute);
            // Over one flute t takes 0, 0.25, 0.5 and 0.75, giving channel depths of 0, 0.87, 1
            // and 0.87. The sharp ridge sits at t = 0, where the next flute begins. The maximum
            // keeps rounding from putting a negative number under the root.
            float channel = std::sqrt(std::max(0.0f, 1.0f - (2.0f * t - 1.0f) * (2.0f * t - 1.0f)));
            radius -= depth * channel;
            float angle = 2.0f * pi * float(column) / float(flutes * perFlute);
            return vec3(x + radius * std::cos(angle), y0 + (y1 - y0) * s, z - radius * std::sin(angle));
        },
        [=](int column, int row) {
            return vec2(2.0f * float(column) / float(flutes * perFlute),
                        (y0 + (y1 - y0) * float(row) / rows) / 0.8f);
        },
        true);
}

struct ColumnPosition {
    float x, z;
};

// One position for each bay line around the court. The first loop takes the north and south rows
// with the corners; the second starts one bay in and stops before courtSouth, so no corner gets
// two columns. The 0.01 margins absorb the rounding that repeated addition of `bay` gathers.
std::vector<ColumnPosition> columnPositions() {
    std::vector<ColumnPosition> positions;
    for (float x = courtWest; x <= courtEast + 0.01f; x += bay) {
        positions.push_back({x, courtNorth});
        positions.push_back({x, courtSouth});
    }
    for (float z = courtNorth + bay; z < courtSouth - 0.01f; z += bay) {
        positions.push_back({courtWest, z});
        positions.push_back({courtEast, z});
    }
    return positions;
}

// Stacks plinth, base, shaft, capital and a square block that fills the height from the capital to
// the spring line of the arches. The base's widest radius, 0.345, just fits on the plinth's half
// width of 0.35.
void addGroundColumn(MeshBuilder& mesh, ColumnPosition c) {
    mesh.useMaterial(greenMarble);
    mesh.addBox(vec3(c.x - 0.35f, 0.0f, c.z - 0.35f), vec3(c.x + 0.35f, plinthTop, c.z + 0.35f), marbleUv);
    const float s = 1.0f;
    addColumnBase(mesh, c.x, c.z, plinthTop, s);
    float shaftBottom = plinthTop + 0.17f * s;
    float shaftTop = groundCapitalTop - 0.29f * s;
    addFlutedShaft(mesh, c.x, c.z, shaftBottom, shaftTop, 0.255f * s, 0.215f * s);
    addColumnCapital(mesh, c.x, c.z, groundCapitalTop, s);
    mesh.useMaterial(travertineStone);
    float half = arcadeHalfThickness;
    mesh.addBox(vec3(c.x - half, groundCapitalTop, c.z - half), vec3(c.x + half, springLine, c.z + half), stoneUv);
}

// The same column at scale 0.82 on a pedestal that rises from the string course. The base's widest
// radius is then about 0.283, inside the pedestal's half width of 0.29.
void addUpperColumn(MeshBuilder& mesh, ColumnPosition c) {
    mesh.useMaterial(travertineStone);
    mesh.addBox(vec3(c.x - 0.29f, stringCourseTop, c.z - 0.29f), vec3(c.x + 0.29f, pedestalTop, c.z + 0.29f),
                stoneUv);
    const float s = 0.82f;
    addColumnBase(mesh, c.x, c.z, pedestalTop, s);
    float shaftBottom = pedestalTop + 0.17f * s;
    float shaftTop = upperCapitalTop - 0.29f * s;
    addFlutedShaft(mesh, c.x, c.z, shaftBottom, shaftTop, 0.255f * s, 0.215f * s);
    addColumnCapital(mesh, c.x, c.z, upperCapitalTop, s);
}

// ---- Arcade: arched openings in the wall above the ground-storey columns ----

constexpr int archSteps = 24;  // segments over the half circle
constexpr float archivoltWidth = 0.2f, archivoltDepth = 0.06f;

// In side coordinates (a, y): angle 0 is the foot at the larger a, pi / 2 the crown and pi the
// other foot, both feet on the spring line.
vec2 archPoint(float centre, float radius, float angle) {
    return {centre + radius * std::cos(angle), springLine + radius * std::sin(angle)};
}

// One face of the wall between two arches: the spandrels left and right of the
// arch centred at `centre`, fanned from the wall's top corners.
void addSpandrelFace(MeshBuilder& mesh, const SideFrame& side, float aLeft, float aRight, float centre, float b,
                     bool front) {
    vec3 normal = side.front * (front ? 1.0f : -1.0f);
    auto toWorld = [&](vec2 p) { return side.point(p.x, p.y, b); };
    // The hub is the wall's top corner, from which the whole arch edge on that side can be seen.
    // The left half walks the arch from its foot to the crown, the right half from the crown to
    // the other foot; they share the crown point and the edge above it, so archSteps has to stay
    // even.
    std::vector<vec3> left{toWorld({aLeft, upperFloor}), toWorld({aLeft, springLine}),
                           toWorld({centre - archRadius, springLine})};
    for (int i = 1; i <= archSteps / 2; ++i)
        left.push_back(toWorld(archPoint(centre, archRadius, pi - pi * float(i) / float(archSteps))));
    left.push_back(toWorld({centre, upperFloor}));
    std::vector<vec3> right{toWorld({aRight, upperFloor}), toWorld({centre, upperFloor})};
    for (int i = archSteps / 2; i <= archSteps; ++i)
        right.push_back(toWorld(archPoint(centre, archRadius, pi - pi * float(i) / float(archSteps))));
    right.push_back(toWorld({aRight, springLine}));
    mesh.useMaterial(travertineStone);
    // The same point order serves both wall faces, and addOrientedFan turns the one that would
    // look the wrong way.
    addOrientedFan(mesh, left, normal, stoneUv);
    addOrientedFan(mesh, right, normal, stoneUv);
}

// A half-ring surface at constant radius between depths b0 and b1 (a soffit or a band edge).
void addArchRing(MeshBuilder& mesh, const SideFrame& side, float centre, float radius, float b0, float b1) {
    // With b0 below b1 the surface faces away from the arch's centre, with b0 above b1 towards it.
    // The caller picks the side by the order of the depths and sets the material beforehand.
    mesh.addGrid(
        archSteps, 1,
        [&](int column, int row) {
            vec2 p = archPoint(centre, radius, pi * float(column) / float(archSteps));
            return side.point(p.x, p.y, row == 0 ? b0 : b1);
        },
        [&](int column, int row) {
            return vec2(radius * pi * float(column) / float(archSteps) / 2.4f, (row == 0 ? b0 : b1) / 2.4f);
        },
        false);
}

// Adds the raised band around one arch on the court side: its front, its outer and inner edges,
// its two feet and a keystone. Nothing closes its back, which lies against the wall's face.
void addArchivolt(MeshBuilder& mesh, const SideFrame& side, float centre) {
    const float inner = archRadius, outer = archRadius + archivoltWidth;
    const float b0 = arcadeHalfThickness, b1 = arcadeHalfThickness + archivoltDepth;
    mesh.useMaterial(travertineStone);
    // Face towards the court: rows run from the outer to the inner radius so it faces +front.
    mesh.addGrid(
        archSteps, 1,
        [&](int column, int row) {
            vec2 p = archPoint(centre, row == 0 ? outer : inner, pi * float(column) / float(archSteps));
            return side.point(p.x, p.y, b1);
        },
        [&](int column, int row) {
            vec2 p = archPoint(centre, row == 0 ? outer : inner, pi * float(column) / float(archSteps));
            return p / 2.4f;
        },
        false);
    // The swapped depths make the outer edge face outward and the inner edge face into the
    // opening.
    addArchRing(mesh, side, centre, outer, b0, b1);
    addArchRing(mesh, side, centre, inner, b1, b0);
    // Each foot covers one band width upwards from its start, from centre - outer to centre -
    // inner and from centre + inner to centre + outer, and closes the band from below.
    for (float end : {centre - outer, centre + inner}) {
        float width = archivoltWidth;
        addOrientedFan(mesh,
                       {side.point(end, springLine, b0), side.point(end + width, springLine, b0),
                        side.point(end + width, springLine, b1), side.point(end, springLine, b1)},
                       vec3(0, -1, 0), stoneUv);
    }
    // The keystone hangs 0.05 below the crown and ends 0.32 above it, which is 0.12 beyond the
    // band's outer edge. It also stands 0.06 in front of the band.
    vec3 keyMin(centre - 0.13f, springLine + archRadius - 0.05f, b0);
    vec3 keyMax(centre + 0.13f, springLine + archRadius + 0.32f, b1 + 0.06f);
    addFrameBox(mesh, side, keyMin, keyMax, travertineStone, stoneUv);
}

// Makes the wall over one row of columns: a pair of spandrels on both faces and a soffit for each
// bay, then the string course that runs along the whole side.
void addArcade(MeshBuilder& mesh, const SideFrame& side) {
    vec2 run = memberRun(side, -arcadeHalfThickness, arcadeHalfThickness);
    // Rounding, not truncation: a quotient that comes out just below a whole number would
    // otherwise lose a bay.
    int bays = int(std::lround(side.length / bay));
    for (int i = 0; i < bays; ++i) {
        // Only the outermost edges follow the corner rule; the joints between bays lie exactly on
        // the column lines. The arch itself stays centred in its bay, so an end bay is just wider
        // or narrower beside it.
        float aLeft = i == 0 ? run.x : float(i) * bay;
        float aRight = i == bays - 1 ? run.y : float(i + 1) * bay;
        float centre = (float(i) + 0.5f) * bay;
        addSpandrelFace(mesh, side, aLeft, aRight, centre, arcadeHalfThickness, true);
        addSpandrelFace(mesh, side, aLeft, aRight, centre, -arcadeHalfThickness, false);
        mesh.useMaterial(travertineStone);
        // From front to back, so the soffit faces down into the opening.
        addArchRing(mesh, side, centre, archRadius, arcadeHalfThickness, -arcadeHalfThickness);
        addArchivolt(mesh, side, centre);
    }
    // North and south runs reach over the corners; their ends face the side galleries.
    if (side.ownsCorners) {
        mesh.useMaterial(travertineStone);
        // On these sides run.x is negative and run.y positive, so the sign of `a` tells which end
        // is closed and which way it faces.
        for (float a : {run.x, run.y})
            addOrientedFan(
                mesh,
                {side.point(a, springLine, -arcadeHalfThickness), side.point(a, springLine, arcadeHalfThickness),
                 side.point(a, upperFloor, arcadeHalfThickness), side.point(a, upperFloor, -arcadeHalfThickness)},
                side.along * (a < 0.0f ? -1.0f : 1.0f), stoneUv);
    }
    vec2 stringRun = memberRun(side, -0.4f, 0.4f);
    addFrameBox(mesh, side, {stringRun.x, upperFloor, -0.4f}, {stringRun.y, stringCourseTop, 0.4f},
                travertineStone, stoneUv);
}

// ---- Upper storey: balustrades and the entablature ----

void addBaluster(MeshBuilder& mesh, float x, float z, float y0, float height) {
    // Pairs of a radius in metres and a fraction of the height. Only the height is scaled: between
    // the rails, 0.61 apart, the widest ring of 0.075 sits at 4.82 + 0.36 * 0.61, about 5.04.
    static const vec2 shape[] = {{0.055f, 0.0f},  {0.055f, 0.06f}, {0.042f, 0.1f},  {0.062f, 0.22f},
                                 {0.075f, 0.36f}, {0.062f, 0.5f},  {0.036f, 0.66f}, {0.033f, 0.73f},
                                 {0.052f, 0.79f}, {0.052f, 0.86f}, {0.04f, 0.9f},   {0.048f, 1.0f}};
    std::vector<vec2> profile;
    for (const vec2& p : shape) profile.push_back({p.x, y0 + p.y * height});
    addLathe(mesh, x, z, profile, 8, 1, 0.8f);
}

void addBalustrade(MeshBuilder& mesh, const SideFrame& side) {
    const float bottomRailTop = 4.82f, topRailBottom = 5.43f;
    int bays = int(std::lround(side.length / bay));
    for (int i = 0; i < bays; ++i) {
        // The pedestals reach 0.29 to each side of a column line, so rails that start at 0.28 end
        // 0.01 inside them and leave no gap.
        float a0 = float(i) * bay + 0.28f, a1 = float(i + 1) * bay - 0.28f;
        addFrameBox(mesh, side, {a0, stringCourseTop, -0.16f}, {a1, bottomRailTop, 0.16f}, travertineStone,
                    stoneUv);
        addFrameBox(mesh, side, {a0, topRailBottom, -0.19f}, {a1, pedestalTop, 0.19f}, travertineStone, stoneUv);
        const int balusters = 8;
        mesh.useMaterial(whiteMarble);
        for (int j = 0; j < balusters; ++j) {
            // The half step centres the row: the gap from a rail's end to the first baluster's
            // axis is half the spacing between two axes.
            vec3 p = side.point(a0 + (float(j) + 0.5f) * (a1 - a0) / float(balusters), 0.0f, 0.0f);
            addBaluster(mesh, p.x, p.z, bottomRailTop, topRailBottom - bottomRailTop);
        }
    }
}

// Adds four bands above the upper capitals, each starting at the height where the one below ends.
// They share a back at -0.25, the line where the upper gallery's slabs end, and differ in how far
// they project over the court.
void addEntablature(MeshBuilder& mesh, const SideFrame& side) {
    struct Member {
        float y0, y1, bBack, bFront;
    };
    const Member members[] = {{upperCapitalTop, upperCeiling, -0.25f, 0.25f},
                              {upperCeiling, 8.4f, -0.25f, 0.22f},
                              {8.4f, 8.5f, -0.25f, 0.4f},
                              {8.5f, roofTop, -0.25f, 0.55f}};
    for (const Member& m : members) {
        // Taken for each band by itself, because the side that stops short must stop at that
        // band's own projection.
        vec2 run = memberRun(side, m.bBack, m.bFront);
        addFrameBox(mesh, side, {run.x, m.y0, m.bBack}, {run.y, m.y1, m.bFront}, travertineStone, stoneUv);
    }
}

// ---- Outer walls: ashlar outside, painted fields, pilasters and lamps inside ----

void addLamp(MeshBuilder& mesh, const SideFrame& wall, float a, float y) {
    // `y` is the lamp's lowest point. The arm leaves the wall at the top and ends over the lamp's
    // axis at b = 0.23, on which the cap, the glowing body and the foot are centred; these three
    // stack without gaps from 0 to 0.52.
    addFrameBox(mesh, wall, {a - 0.03f, y + 0.52f, 0.0f}, {a + 0.03f, y + 0.58f, 0.25f}, bronze, marbleUv);
    addFrameBox(mesh, wall, {a - 0.14f, y + 0.45f, 0.09f}, {a + 0.14f, y + 0.52f, 0.37f}, bronze, marbleUv);
    addFrameBox(mesh, wall, {a - 0.11f, y + 0.05f, 0.12f}, {a + 0.11f, y + 0.45f, 0.34f}, lampGlow, marbleUv);
    addFrameBox(mesh, wall, {a - 0.06f, y, 0.17f}, {a + 0.06f, y + 0.05f, 0.29f}, bronze, marbleUv);
}

void addOuterWall(MeshBuilder& mesh, const SideFrame& wall) {
    // The solid wall; its inner face is built below from painted and stone fields.
    vec2 run = memberRun(wall, -outerWallThickness, 0.0f);
    vec3 a = wall.point(run.x, 0.0f, -outerWallThickness), b = wall.point(run.y, parapetTop, 0.0f);
    // The inner face depends on the side, so it is found from the frame. An empty name leaves that
    // face out, as the fields would otherwise lie in the same plane; face 3 is the wall's top.
    int inner = faceIndexOf(wall.front);
    mesh.addBox(glm::min(a, b), glm::max(a, b), stoneUv, [inner](int face) {
        if (face == inner) return std::string();
        return face == 3 ? travertineStone : ashlarStone;
    });

    struct Field {
        float y0, y1;
        const std::string* material;
    };
    // Listed from the floor up. The heights between groundCeiling and upperFloor and between
    // upperCeiling and roofTop are missing because the gallery slabs meet the wall there.
    const Field fields[] = {{0.0f, 0.9f, &greenMarble},
                            {0.9f, 3.75f, &redPlaster},
                            {3.75f, groundCeiling, &travertineStone},
                            {upperFloor, 5.2f, &greenMarble},
                            {5.2f, 7.75f, &ochrePlaster},
                            {7.75f, upperCeiling, &travertineStone},
                            {roofTop, parapetTop, &travertineStone}};
    for (const Field& f : fields) {
        mesh.useMaterial(*f.material);
        // The marble test compares addresses, not names, so a field must point at the constants
        // above and not at a copy. The corners run along, then up, which turns the quad towards
        // the court.
        mesh.addQuad(wall.point(0.0f, f.y0, 0.0f), wall.point(wall.length, f.y0, 0.0f),
                     wall.point(wall.length, f.y1, 0.0f), wall.point(0.0f, f.y1, 0.0f),
                     f.material == &greenMarble ? marbleUv : stoneUv);
    }
    // Dado caps at the top of both marble fields.
    vec2 capRun = memberRun(wall, 0.0f, 0.05f);
    // The caps stand out 0.05 and the pilasters 0.08, so the caps vanish into the pilasters they
    // cross.
    for (float y : {0.9f, 5.2f})
        addFrameBox(mesh, wall, {capRun.x, y, 0.0f}, {capRun.y, y + 0.07f, 0.05f}, travertineStone, stoneUv);

    int bays = int(std::lround(wall.length / bay));
    // Starts at 1 and stops before `bays`: pilasters stand on the inner bay lines, none in the
    // corners. The lamps below hang in the middle of every bay, between them.
    for (int i = 1; i < bays; ++i) {
        float p = float(i) * bay;
        addFrameBox(mesh, wall, {p - 0.25f, 0.0f, 0.0f}, {p + 0.25f, groundCeiling, 0.08f}, travertineStone,
                    stoneUv);
        addFrameBox(mesh, wall, {p - 0.25f, upperFloor, 0.0f}, {p + 0.25f, upperCeiling, 0.08f}, travertineStone,
                    stoneUv);
    }
    for (int i = 0; i < bays; ++i) {
        float centre = (float(i) + 0.5f) * bay;
        addLamp(mesh, wall, centre, 2.0f);
        addLamp(mesh, wall, centre, 6.4f);
    }
}

// ---- Floors, slabs and roof over the gallery ring ----

struct Rect {
    float x0, z0, x1, z1;
};

// The gallery ring between the line `inset` outside the column lines and the outer walls.
std::vector<Rect> galleryRing(float inset) {
    // The north and south strips take the full width with the corners, and the west and east
    // strips fill what is left between them, so no two floor quads overlap. A larger inset moves
    // the inner edge away from the court.
    return {{outerWest, outerNorth, outerEast, courtNorth - inset},
            {outerWest, courtSouth + inset, outerEast, outerSouth},
            {outerWest, courtNorth - inset, courtWest - inset, courtSouth + inset},
            {courtEast + inset, courtNorth - inset, outerEast, courtSouth + inset}};
}

// This corner order faces up, provided x0 < x1 and z0 < z1.
void addFloorQuad(MeshBuilder& mesh, const Rect& r, float y, const MeshBuilder::UvMapping& uv) {
    mesh.addQuad(vec3(r.x0, y, r.z1), vec3(r.x1, y, r.z1), vec3(r.x1, y, r.z0), vec3(r.x0, y, r.z0), uv);
}

// A slab whose underside is a ceiling and whose top is a floor or the roof.
void addSlab(MeshBuilder& mesh, const Rect& r, float y0, float y1, const std::string& top,
             const MeshBuilder::UvMapping& topUv) {
    // The underside takes the opposite corner order to face down. No edges are built: the slab
    // ends at the outer wall and at the back of the arcade or the entablature, so the inset given
    // to galleryRing must match the thickness there.
    mesh.useMaterial(woodCeiling);
    mesh.addQuad(vec3(r.x0, y0, r.z0), vec3(r.x1, y0, r.z0), vec3(r.x1, y0, r.z1), vec3(r.x0, y0, r.z1),
                 planarUv(1.6f));
    mesh.useMaterial(top);
    addFloorQuad(mesh, r, y1, topUv);
}

// Beams under a gallery ceiling, one on every column line across the gallery.
void addCeilingBeams(MeshBuilder& mesh, float ceiling, float inset) {
    // Each beam is 0.24 wide and hangs 0.22 below the ceiling. Both loops include the first and
    // last column line, with the 0.01 margin for summed rounding, so two beams cross in each
    // corner of the ring.
    const float half = 0.12f, depth = 0.22f;
    const MeshBuilder::UvMapping woodUv = planarUv(1.6f);
    mesh.useMaterial(woodCeiling);
    for (float x = courtWest; x <= courtEast + 0.01f; x += bay) {
        mesh.addBox(vec3(x - half, ceiling - depth, outerNorth), vec3(x + half, ceiling, courtNorth - inset),
                    woodUv);
        mesh.addBox(vec3(x - half, ceiling - depth, courtSouth + inset), vec3(x + half, ceiling, outerSouth),
                    woodUv);
    }
    for (float z = courtNorth; z <= courtSouth + 0.01f; z += bay) {
        mesh.addBox(vec3(outerWest, ceiling - depth, z - half), vec3(courtWest - inset, ceiling, z + half),
                    woodUv);
        mesh.addBox(vec3(courtEast + inset, ceiling - depth, z - half), vec3(outerEast, ceiling, z + half),
                    woodUv);
    }
}

void addFloorsAndRoof(MeshBuilder& mesh) {
    // The court's paving is laid bay by bay between the columns.
    mesh.useMaterial(courtFloor);
    // The offset cancels the court's own position, so the pattern starts at its north-west corner
    // and repeats once per bay, with its joints on the column lines.
    addFloorQuad(mesh, {courtWest, courtNorth, courtEast, courtSouth}, 0.0f,
                 planarUv(bay, vec2(-courtWest / bay, -courtNorth / bay)));
    const MeshBuilder::UvMapping galleryUv = planarUv(1.6f, vec2(-outerWest / 1.6f, -outerNorth / 1.6f));
    mesh.useMaterial(galleryFloor);
    // On the ground the ring has no inset, so the gallery floor meets the court's paving right on
    // the column lines.
    for (const Rect& r : galleryRing(0.0f)) addFloorQuad(mesh, r, 0.0f, galleryUv);
    for (const Rect& r : galleryRing(arcadeHalfThickness))
        addSlab(mesh, r, groundCeiling, upperFloor, galleryFloor, galleryUv);
    // The inset of 0.25 equals the entablature's back, as arcadeHalfThickness does for the arcade
    // wall one storey below. The beams under each ceiling use the same values.
    for (const Rect& r : galleryRing(0.25f)) addSlab(mesh, r, upperCeiling, roofTop, roofTiles, planarUv(2.4f));
    addCeilingBeams(mesh, groundCeiling, arcadeHalfThickness);
    addCeilingBeams(mesh, upperCeiling, 0.25f);
}

// The stepped dais in the north gallery that carries a box.
void addDais(MeshBuilder& mesh) {
    // Two steps of equal height; the upper one is 0.1 smaller on every side, which leaves a narrow
    // tread. Its top lies at daisTop.
    mesh.useMaterial(greenMarble);
    mesh.addBox(vec3(daisX - 0.8f, 0.0f, daisZ - 0.8f), vec3(daisX + 0.8f, daisTop * 0.5f, daisZ + 0.8f),
                marbleUv);
    mesh.addBox(vec3(daisX - 0.7f, daisTop * 0.5f, daisZ - 0.7f), vec3(daisX + 0.7f, daisTop, daisZ + 0.7f),
                marbleUv);
}

}  // namespace

// The parts do not depend on each other's order, since each helper called here sets or names its
// own materials. The mesh is returned by value, and each call builds a new one.
MeshBuilder buildHall() {
    MeshBuilder mesh;
    addFloorsAndRoof(mesh);
    addDais(mesh);
    for (ColumnPosition c : columnPositions()) {
        addGroundColumn(mesh, c);
        addUpperColumn(mesh, c);
    }
    for (const SideFrame& side : colonnades()) {
        addArcade(mesh, side);
        addBalustrade(mesh, side);
        addEntablature(mesh, side);
    }
    for (const SideFrame& wall : outerWalls()) addOuterWall(mesh, wall);
    return mesh;
}

// The names are the constants the mesh uses, so a material added above needs a row here. Textured
// rows keep a white colour; rows with an empty file name carry their colour themselves. The file
// names must match those in hallTextures.
std::vector<ObjWriter::Material> hallMaterials() {
    return {{courtFloor, vec3(1.0f), 60.0f, "floor_court.tga"},
            {galleryFloor, vec3(1.0f), 40.0f, "floor_gallery.tga"},
            {ashlarStone, vec3(1.0f), 8.0f, "ashlar.tga"},
            {travertineStone, vec3(1.0f), 10.0f, "travertine.tga"},
            {whiteMarble, vec3(1.0f), 50.0f, "marble_white.tga"},
            {greenMarble, vec3(1.0f), 50.0f, "marble_green.tga"},
            {woodCeiling, vec3(1.0f), 15.0f, "wood_ceiling.tga"},
            {redPlaster, vec3(0.56f, 0.16f, 0.11f), 5.0f, ""},
            {ochrePlaster, vec3(0.74f, 0.56f, 0.31f), 5.0f, ""},
            {roofTiles, vec3(0.58f, 0.33f, 0.22f), 5.0f, ""},
            {bronze, vec3(0.42f, 0.30f, 0.16f), 80.0f, ""},
            {lampGlow, vec3(1.0f, 0.78f, 0.48f), 1.0f, ""}};
}

// One row for each texture file that hallMaterials names: the file, its size and the pattern to
// paint.
std::vector<TextureFile> hallTextures() {
    return {
        {"floor_court.tga", 2048, TextureFile::CourtFloor},  {"floor_gallery.tga", 512, TextureFile::GalleryFloor},
        {"ashlar.tga", 1024, TextureFile::Ashlar},           {"travertine.tga", 1024, TextureFile::Travertine},
        {"marble_white.tga", 512, TextureFile::WhiteMarble}, {"marble_green.tga", 256, TextureFile::GreenMarble},
        {"wood_ceiling.tga", 512, TextureFile::Wood}};
}

// Pairs of a material name and the text of its own file. The colour repeats the one of the lamp's
// row in hallMaterials, so both change together.
std::vector<std::pair<std::string, std::string>> hallMaterialFiles() {
    return {{lampGlow, "type glowing\nglowFactor 2.5\ndiffuseColour 1 0.78 0.48\n===\n"}};
}

// Six boxes close off the space inside the outer walls up to a height of 12. They touch without
// overlapping: the north and south walls run the full width, the west and east ones fit between
// them, and floor and lid lie below and above.
MeshBuilder buildBoundary() {
    MeshBuilder mesh;
    mesh.useMaterial("LimesBoundary");
    const MeshBuilder::UvMapping uv = planarUv(4.0f);
    const float x0 = outerWest - 0.6f, x1 = outerEast + 0.6f, z0 = outerNorth - 0.6f, z1 = outerSouth + 0.6f;
    const float height = 12.0f, thickness = 1.0f;
    mesh.addBox(vec3(x0, -thickness, z0), vec3(x1, 0.0f, z1), uv);                  // floor
    mesh.addBox(vec3(x0, height, z0), vec3(x1, height + thickness, z1), uv);        // lid
    // The walls' inner faces lie in the planes of the hall's outer walls and their backs 1.6
    // further out, 0.6 of margin plus the thickness. Floor and lid reach under and over them by
    // the margin, so the shell has no open seam.
    mesh.addBox(vec3(x0, 0.0f, z0 - thickness), vec3(x1, height, outerNorth), uv);  // walls
    mesh.addBox(vec3(x0, 0.0f, outerSouth), vec3(x1, height, z1 + thickness), uv);
    mesh.addBox(vec3(x0 - thickness, 0.0f, outerNorth), vec3(outerWest, height, outerSouth), uv);
    mesh.addBox(vec3(outerEast, 0.0f, outerNorth), vec3(x1 + thickness, height, outerSouth), uv);
    return mesh;
}

// The name must equal the one buildBoundary sets.
std::vector<ObjWriter::Material> boundaryMaterials() { return {{"LimesBoundary", vec3(0.5f), 1.0f, ""}}; }

}  // namespace Hall
