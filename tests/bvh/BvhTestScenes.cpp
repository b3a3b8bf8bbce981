/*
 * Makes test geometry and rays, and finds ray hits in two independent ways so that they can be
 * compared. The scene makers append triangles to a TriangleSoup, keeping its vertex arrays equally
 * long and its bounds up to date. BruteForceCaster then tests a ray against each triangle in
 * double precision, while traceHierarchy() runs BvhTraversal over the serialised bytes. compare()
 * sets one traced hit against the brute force and adds the outcome to an Agreement, which
 * expectAgreement() judges once the rays are done. Triangle numbers must mean the same on both
 * sides, so the caster has to be built from the soup that compare() receives.
 */
#include "BvhTestScenes.h"

#include <cmath>
#include <cstring>
#include <random>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"

namespace bvhtest {

// ---- hand-made geometry -----------------------------------------------------

void addTriangle(TriangleSoup& soup, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, int material) {
    // Taken before the vertices are added, so the three new indices are base to base + 2.
    // Triangles made here share no vertices, even where their corners coincide.
    const int base = soup.vertexCount();
    // Not normalised: its length is twice the triangle's area, and a degenerate triangle gets a
    // zero normal. For (0, 0, -2), (1, 0, 1), (-1, 0, 1) it is (0, -6, 0), the area being 3.
    const glm::vec3 normal = glm::cross(p1 - p0, p2 - p0);
    for (const glm::vec3& p : {p0, p1, p2}) {
        soup.positions.push_back(p);
        soup.normals.push_back(normal);
        soup.texCoords.push_back(glm::vec2(p.x, p.z));
        soup.boundsMin = glm::min(soup.boundsMin, p);
        soup.boundsMax = glm::max(soup.boundsMax, p);
    }
    soup.vertexIndices.push_back(glm::ivec3(base, base + 1, base + 2));
    soup.triangleMaterials.push_back(material);
}

namespace {

// The corners must follow each other around the quad. It is cut along a-c, and both halves keep
// the winding of a, b, c, d, so a flat convex quad gets normals on one side.
void addQuad(TriangleSoup& soup, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
             int material) {
    addTriangle(soup, a, b, c, material);
    addTriangle(soup, a, c, d, material);
}

// A grid of quads spanning origin + s * edgeU + t * edgeV, s and t in [0, 1].
void addTiledQuad(TriangleSoup& soup, const glm::vec3& origin, const glm::vec3& edgeU, const glm::vec3& edgeV,
                  int tilesU, int tilesV, int material) {
    for (int i = 0; i < tilesU; ++i) {
        for (int j = 0; j < tilesV; ++j) {
            // Each tile is placed from the origin and not from its neighbour, so rounding does not
            // add up along the grid. The normals point along edgeU x edgeV, so swapping the two
            // edges turns the surface over.
            const glm::vec3 corner = origin + edgeU * (float(i) / tilesU) + edgeV * (float(j) / tilesV);
            const glm::vec3 du = edgeU / float(tilesU), dv = edgeV / float(tilesV);
            addQuad(soup, corner, corner + du, corner + du + dv, corner + dv, material);
        }
    }
}

// An open tube without end caps, of 2 * sides * segments triangles. Going up first and then on to
// the next angle makes the normals point outwards.
void addColumn(TriangleSoup& soup, const glm::vec3& base, float radius, float height, int sides, int segments) {
    const float twoPi = 6.2831853f;
    for (int s = 0; s < sides; ++s) {
        const float a0 = twoPi * float(s) / float(sides), a1 = twoPi * float(s + 1) / float(sides);
        const glm::vec3 r0(radius * std::cos(a0), 0, radius * std::sin(a0));
        const glm::vec3 r1(radius * std::cos(a1), 0, radius * std::sin(a1));
        for (int k = 0; k < segments; ++k) {
            const glm::vec3 y0(0, height * float(k) / float(segments), 0);
            const glm::vec3 y1(0, height * float(k + 1) / float(segments), 0);
            addQuad(soup, base + r0 + y0, base + r0 + y1, base + r1 + y1, base + r1 + y0, 1);
        }
    }
}

}  // namespace

void addBox(TriangleSoup& soup, const glm::vec3& lo, const glm::vec3& hi, int material) {
    // Corners 0 to 3 go around the lo.z face, and 4 to 7 repeat that order at hi.z. The quads
    // below list them so that the normals point outwards, provided lo is below hi on each axis.
    const glm::vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    addQuad(soup, c[0], c[3], c[2], c[1], material);  // -z
    addQuad(soup, c[4], c[5], c[6], c[7], material);  // +z
    addQuad(soup, c[0], c[4], c[7], c[3], material);  // -x
    addQuad(soup, c[1], c[2], c[6], c[5], material);  // +x
    addQuad(soup, c[0], c[1], c[5], c[4], material);  // -y
    addQuad(soup, c[3], c[7], c[6], c[2], material);  // +y
}

// Gives 11624 triangles: 2180 in the floor, ceiling and walls, 18 columns of 512 with a capital of
// 12 each, and 12 beams. The edge order of each surface turns its normals into the hall.
TriangleSoup makeHall() {
    TriangleSoup soup;
    addTiledQuad(soup, {-20, 0, -10}, {0, 0, 20}, {40, 0, 0}, 20, 40, 2);  // floor
    addTiledQuad(soup, {-20, 8, -10}, {40, 0, 0}, {0, 0, 20}, 10, 5, 2);   // ceiling
    addTiledQuad(soup, {-20, 0, -10}, {40, 0, 0}, {0, 8, 0}, 20, 4, 3);    // back wall
    addTiledQuad(soup, {-20, 0, 10}, {0, 8, 0}, {40, 0, 0}, 20, 4, 3);     // front wall
    addTiledQuad(soup, {-20, 0, -10}, {0, 8, 0}, {0, 0, 20}, 4, 10, 3);    // left wall
    addTiledQuad(soup, {20, 0, -10}, {0, 0, 20}, {0, 8, 0}, 10, 4, 3);     // right wall
    for (int i = 0; i < 9; ++i) {
        for (float z : {-5.0f, 5.0f}) {
            // Nine columns per row, at x = -16 to 16 in steps of 4. Each is 7 high, and its wider
            // capital fills y = 7 to 7.6, below the beams that start at 7.7.
            const glm::vec3 base(-16.0f + 4.0f * float(i), 0.0f, z);
            addColumn(soup, base, 0.5f, 7.0f, 32, 8);
            addBox(soup, base + glm::vec3(-0.7f, 7.0f, -0.7f), base + glm::vec3(0.7f, 7.6f, 0.7f), 4);
        }
    }
    // Long diagonal beams under the ceiling, crossing each other.
    for (int i = 0; i < 12; ++i) {
        // z runs from -9 to 7.5 and changes sign at the far end, so the beams meet around the
        // middle of the hall. The first goes from z = -9 to z = 9, and its box covers nearly the
        // whole ceiling.
        const float z = -9.0f + 1.5f * float(i);
        addTriangle(soup, {-19.5f, 7.7f, z}, {19.5f, 7.8f, -z}, {19.5f, 7.9f, -z + 0.3f}, 5);
    }
    return soup;
}

// Centres lie in the cube from 0 to extent, but corners may stick out of it by up to `size` on
// each axis. The seed repeats a soup within one build only: the distributions and the evaluation
// order of the arguments may differ between toolchains, so tests should not rely on exact
// triangles.
TriangleSoup makeRandomSoup(unsigned seed, int count, float size, float extent) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(0.0f, extent), offset(-size, size);
    TriangleSoup soup;
    for (int i = 0; i < count; ++i) {
        const glm::vec3 centre(position(random), position(random), position(random));
        addTriangle(soup, centre + glm::vec3(offset(random), offset(random), offset(random)),
                    centre + glm::vec3(offset(random), offset(random), offset(random)),
                    centre + glm::vec3(offset(random), offset(random), offset(random)));
    }
    return soup;
}

TriangleSoup makeCrossingSlivers(int count) {
    // Parallel slivers along the diagonal of a 20 x 20 square, close together:
    // any object split leaves two nearly full-size boxes, while cutting every
    // sliver across the diagonal shrinks both halves.
    TriangleSoup soup;
    // Sliver 0 has a box of 20 x 20.2 in x and y. Cut at x = 0, its left half needs only 10 x
    // 10.1, a quarter of that area.
    for (int i = 0; i < count; ++i) {
        const float offset = 0.1f * float(i);
        const float z = 0.01f * float(i);
        addTriangle(soup, {-10, -10 + offset, z}, {10, 10 + offset, z}, {10, 10.2f + offset, z + 0.1f});
    }
    return soup;
}

// ---- the demo model ---------------------------------------------------------

std::string demoModelPath() { return std::string(PYRELLE_DATA_DIR) + "/models/kolumny/kolumny.obj"; }

// Appends to the soup without clearing it, so pass an empty one: the final check for triangles
// looks at the whole soup. After a failure, `error` holds the reason.
bool loadModelSoup(const std::string& path, TriangleSoup& soup, std::string& error) {
    Assimp::Importer importer;
    // PreTransformVertices bakes the node transforms into the vertices, which is why the loop
    // below can go over the meshes and ignore the node tree. The importer owns the scene and frees
    // it on return, so everything needed is copied out.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices);
    if (!scene) {
        error = importer.GetErrorString();
        return false;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        // Face indices count from the start of their own mesh, so they are shifted by the vertices
        // already in the soup.
        const int base = soup.vertexCount();
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const glm::vec3 p(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z);
            soup.positions.push_back(p);
            soup.boundsMin = glm::min(soup.boundsMin, p);
            soup.boundsMax = glm::max(soup.boundsMax, p);
            // A mesh without normals or texture coordinates gets fillers, because the arrays are
            // indexed by the same vertex number and must stay equally long.
            soup.normals.push_back(mesh.HasNormals()
                                       ? glm::vec3(mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z)
                                       : glm::vec3(0, 0, 1));
            soup.texCoords.push_back(mesh.HasTextureCoords(0)
                                         ? glm::vec2(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y)
                                         : glm::vec2(0.0f));
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Triangulate splits polygons but leaves points and lines as they are; these have
            // fewer than three indices.
            if (face.mNumIndices != 3) continue;
            soup.vertexIndices.push_back(glm::ivec3(base + int(face.mIndices[0]), base + int(face.mIndices[1]),
                                                    base + int(face.mIndices[2])));
            soup.triangleMaterials.push_back(int(mesh.mMaterialIndex));
        }
    }
    if (soup.vertexIndices.empty()) {
        error = "the model holds no triangles";
        return false;
    }
    return true;
}

// ---- brute force ------------------------------------------------------------

BruteForceCaster::BruteForceCaster(const TriangleSoup& soup) {
    // The triangles keep the soup's order, so an index into this list is also the triangle number
    // reported in a BruteHit. Corners are widened to double before the subtraction, which keeps
    // the edges free of float rounding.
    for (const glm::ivec3& v : soup.vertexIndices) {
        const glm::dvec3 p2(soup.positions[size_t(v[2])]);
        triangles.push_back(
            {p2, glm::dvec3(soup.positions[size_t(v[0])]) - p2, glm::dvec3(soup.positions[size_t(v[1])]) - p2});
    }
}

BruteHit BruteForceCaster::nearest(const glm::vec3& origin, const glm::vec3& direction, double tmin,
                                   double tmax) const {
    // Solves o + t d = p2 + u (p0 - p2) + w (p1 - p2) for every triangle.
    const glm::dvec3 o(origin), d(direction);
    BruteHit best;
    // Starting at tmax lets the single test t < best.t serve both as the upper limit and as the
    // search for the nearest. Both limits are exclusive, and of equal distances the lowest
    // triangle number wins.
    best.t = tmax;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const Edges& tri = triangles[i];
        // Example: corners (0, 0.5, 0), (1, 0, 1), (-1, 0, 1) and a ray from (0, 5, 0.5) straight
        // down give pv = (0, 0, 2) and det = -2, then u = 0.5, w = 0.25 and t = 4.75. The point
        // hit is at y = 0.25.
        const glm::dvec3 pv = glm::cross(d, tri.e1);
        const double det = glm::dot(tri.e0, pv);
        // Drops rays parallel to the plane and avoids dividing by zero. The limit is tiny so that
        // very small triangles still count, and the absolute value lets both faces be hit.
        if (std::fabs(det) < 1e-300) continue;
        const double inverse = 1.0 / det;
        const glm::dvec3 tv = o - tri.p2;
        const double u = glm::dot(tv, pv) * inverse;
        if (u < 0.0 || u > 1.0) continue;
        const glm::dvec3 qv = glm::cross(tv, tri.e0);
        const double w = glm::dot(d, qv) * inverse;
        if (w < 0.0 || u + w > 1.0) continue;
        const double t = glm::dot(tri.e1, qv) * inverse;
        if (t > tmin && t < best.t) {
            best.t = t;
            best.triangle = int(i);
            best.u = u;
            best.v = w;
        }
    }
    // Without a hit, best.t still holds tmax; this restores the distance that a default BruteHit
    // has.
    if (!best.hit()) best.t = 1e30;
    return best;
}

// ---- the ray tracer's walk --------------------------------------------------

BvhTraversal::Hit traceHierarchy(const std::vector<unsigned char>& nodes, int nodeOffsetTexels,
                                 const std::vector<unsigned char>& triWoop, const BvhTraversal::Ray& ray,
                                 BvhTraversal::Hit hit, BvhTraversal::Counters* counters) {
    // A texel is 16 bytes, and the node's offset is counted in texels too: offset 8 and texel 3
    // read from byte 176. A fetch past the end fails the test, but EXPECT_LE does not stop it, so
    // zeros are returned instead of reading outside the array.
    auto fetchNode = [&](int texel) {
        glm::vec4 value;
        const size_t byte = size_t(nodeOffsetTexels + texel) * 16;
        EXPECT_LE(byte + 16, nodes.size()) << "node fetch outside the node array";
        if (byte + 16 > nodes.size()) return glm::vec4(0.0f);
        std::memcpy(&value, nodes.data() + byte, 16);
        return value;
    };
    // Each slot takes 64 bytes, in rows of 16: slot 2, row 1 starts at byte 144.
    auto fetchWoop = [&](int slot, int row) {
        glm::vec4 value;
        const size_t byte = size_t(slot) * 64 + size_t(row) * 16;
        EXPECT_LE(byte + 16, triWoop.size()) << "Woop fetch outside the triangle array";
        if (byte + 16 > triWoop.size()) return glm::vec4(0.0f);
        std::memcpy(&value, triWoop.data() + byte, 16);
        return value;
    };
    BvhTraversal::traverse(ray, fetchNode, fetchWoop, hit, counters);
    return hit;
}

BvhTraversal::Hit traceSerialised(const SerialisedBVH& bvh, const glm::vec3& origin, const glm::vec3& direction,
                                  BvhTraversal::Counters* counters) {
    // The identity matrix leaves the ray in the hierarchy's own space. The result names a slot in
    // triWoop, not a triangle number of the soup.
    const BvhTraversal::Ray ray = BvhTraversal::makeObjectRay(glm::mat4(1.0f), origin, direction);
    return traceHierarchy(bvh.nodes, 0, bvh.triWoop, ray, BvhTraversal::Hit(), counters);
}

SceneHit traceScene(const SerialisedSceneAccelerationStructure& scene, uint32_t nodeCount, const glm::vec3& origin,
                    const glm::vec3& direction) {
    SceneHit result;
    for (uint32_t n = 0; n < nodeCount; ++n) {
        const SceneAccelerationNode& node = scene.sceneAccelerationNodes[n];
        const BvhTraversal::Ray ray = BvhTraversal::makeObjectRay(node.worldToObject, origin, direction);
        // The hit so far goes into each walk. Slots index the one triWoop array that the nodes
        // share, so a changed slot means that this node supplied the hit now kept.
        const int32_t previousSlot = result.hit.slot;
        result.hit = traceHierarchy(scene.nodes, node.nodeOffset, scene.triWoop, ray, result.hit);
        if (result.hit.slot != previousSlot) result.node = int(n);
    }
    // The limit equals the default tmax of BruteForceCaster::nearest(), so both sides call the
    // same distances a miss. triIndex holds a 4-byte triangle number per slot; on a miss,
    // `triangle` keeps its -1.
    if (result.hit.slot >= 0 && result.hit.t < 1e5f) {
        std::memcpy(&result.triangle, scene.triIndex.data() + size_t(result.hit.slot) * 4, 4);
    } else {
        result.hit.slot = -1;
        result.node = -1;
    }
    return result;
}

// ---- agreement with the brute force -----------------------------------------

// Signed distance of the ray's crossing from the triangle's border, in
// barycentric units (negative outside).
double borderMargin(const TriangleSoup& soup, int triangle, const glm::vec3& origin, const glm::vec3& direction) {
    const glm::ivec3 v = soup.vertexIndices[size_t(triangle)];
    const glm::dvec3 p0(soup.positions[size_t(v[0])]), p1(soup.positions[size_t(v[1])]),
        p2(soup.positions[size_t(v[2])]);
    const glm::dvec3 e0 = p0 - p2, e1 = p1 - p2, d(direction);
    const glm::dvec3 pv = glm::cross(d, e1);
    const double det = glm::dot(e0, pv);
    // A ray parallel to the plane has no crossing; 0 puts it on the border, so compare() counts it
    // as an edge case.
    if (det == 0.0) return 0.0;
    const glm::dvec3 tv = glm::dvec3(origin) - p2;
    const double u = glm::dot(tv, pv) / det;
    const double w = glm::dot(d, glm::cross(tv, e0)) / det;
    // The three weights add up to 1, and the smallest tells how far inside the crossing is: u =
    // 0.5 and w = 0.25 give 0.25, while u = -0.1 and w = 0.5 give -0.1.
    return std::min(std::min(u, w), 1.0 - u - w);
}

// Compares one traced hit (triangle -1 for a miss) with the brute force.
void compare(const TriangleSoup& world, const bvhtest::BruteForceCaster& caster, const TestRay& ray, int triangle,
             float t, Agreement& agreement) {
    agreement.rays++;
    const bvhtest::BruteHit brute = caster.nearest(ray.origin, ray.direction);
    if (!brute.hit() && triangle < 0) return;
    if (brute.hit() && triangle >= 0) {
        agreement.hits++;
        // The tolerance is 1e-4 up to t = 1 and grows with the distance beyond that: 0.005 at t =
        // 50. A different triangle at the same distance is accepted, as happens on a shared edge.
        const double tolerance = 1e-4 * std::max(1.0, brute.t);
        if (triangle == brute.triangle || std::fabs(double(t) - brute.t) <= tolerance) return;
    }
    const double eps = 1e-4;
    const bool bruteOnBorder = brute.hit() && brute.edgeMargin() < eps;
    // The absolute value is needed because a traced hit may lie slightly outside the exact
    // triangle, where the margin is negative. A brute-force hit is inside by its own tests.
    const bool tracedOnBorder =
        triangle >= 0 && std::fabs(borderMargin(world, triangle, ray.origin, ray.direction)) < eps;
    if (bruteOnBorder || tracedOnBorder) {
        agreement.edgeCases++;
        return;
    }
    // Each mismatch is counted, but only the first five per Agreement are printed, so that a
    // broken tree does not flood the log.
    if (agreement.mismatches++ < 5)
        ADD_FAILURE() << "ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z << ") dir ("
                      << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z
                      << "): traced triangle " << triangle << " at " << t << ", brute force " << brute.triangle
                      << " at " << brute.t;
}

void expectAgreement(const Agreement& agreement, const char* scene) {
    EXPECT_EQ(agreement.mismatches, 0) << scene;
    // Integer division: 1000 rays allow 5 edge cases, and fewer than 200 allow none.
    EXPECT_LE(agreement.edgeCases, agreement.rays / 200) << scene;
    EXPECT_GT(agreement.hits, agreement.rays / 2) << scene << ": the rays should mostly hit something";
    std::printf("[ %s ] %d rays, %d hits, %d on a triangle border\n", scene, agreement.rays, agreement.hits,
                agreement.edgeCases);
}

glm::vec3 randomDirection(std::mt19937& random) {
    std::normal_distribution<float> normal;
    glm::vec3 d;
    // Three normal deviates favour no direction, unlike points drawn from a cube. Very short
    // vectors are drawn again, since normalising them would be inaccurate or divide by zero.
    do d = glm::vec3(normal(random), normal(random), normal(random));
    while (glm::length(d) < 1e-3f);
    return glm::normalize(d);
}

// Rays from inside the bounds, from outside towards them, grazing the floor
// and every wall plane, and along the axes.
std::vector<TestRay> raysFor(const glm::vec3& lo, const glm::vec3& hi, unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), graze(-0.02f, 0.02f);
    auto inside = [&] { return lo + (hi - lo) * glm::vec3(unit(random), unit(random), unit(random)); };
    const glm::vec3 centre = (lo + hi) * 0.5f;
    // The full diagonal, twice the distance from the centre to a corner, so the points placed at
    // this radius lie outside the box.
    const float radius = glm::length(hi - lo);
    std::vector<TestRay> rays;
    for (int i = 0; i < count; ++i) {
        switch (i % 5) {
        case 0:
        case 1:  // from inside, any direction
            rays.push_back({inside(), randomDirection(random)});
            break;
        case 2: {  // from outside, aimed at a point inside
            const glm::vec3 from = centre + randomDirection(random) * radius;
            rays.push_back({from, glm::normalize(inside() - from)});
            break;
        }
        case 3: {  // grazing the floor: just above it, nearly horizontal
            glm::vec3 from = inside();
            from.y = lo.y + 0.001f + 0.05f * unit(random);
            const float angle = 6.2831853f * unit(random);
            rays.push_back({from, glm::normalize(glm::vec3(std::cos(angle), graze(random), std::sin(angle)))});
            break;
        }
        default: {  // axis-parallel and nearly axis-parallel directions
            glm::vec3 d(0.0f);
            // This case gets i = 4, 9, 14 and so on, for which i % 3 goes through 1, 0, 2, so each
            // axis has its turn. The remaining components stay exactly 0, or one of them becomes
            // at most 0.0002 before normalising.
            d[i % 3] = unit(random) < 0.5f ? -1.0f : 1.0f;
            if (unit(random) < 0.5f) d[(i + 1) % 3] = graze(random) * 0.01f;
            rays.push_back({inside(), glm::normalize(d)});
        }
        }
    }
    return rays;
}

// ---- tree walks -------------------------------------------------------------

std::vector<const FW::LeafNode*> collectLeaves(const FW::BVHNode* root) {
    std::vector<const FW::LeafNode*> leaves;
    // An explicit stack instead of recursion. The child pushed last is taken first, so leaves do
    // not come out in child order. The root must not be null, and the tree keeps ownership of the
    // leaves.
    std::vector<const FW::BVHNode*> pending{root};
    while (!pending.empty()) {
        const FW::BVHNode* node = pending.back();
        pending.pop_back();
        if (node->isLeaf()) leaves.push_back(static_cast<const FW::LeafNode*>(node));
        for (int i = 0; i < node->getNumChildNodes(); ++i) pending.push_back(node->getChildNode(i));
    }
    return leaves;
}

// Counts edges, so a lone leaf has depth 0. Each inner node is taken to have two children.
int maxLeafDepth(const FW::BVHNode* root) {
    if (root->isLeaf()) return 0;
    return 1 + std::max(maxLeafDepth(root->getChildNode(0)), maxLeafDepth(root->getChildNode(1)));
}

}  // namespace bvhtest
