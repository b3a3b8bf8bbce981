#pragma once
// Geometry and independent reference tools shared by the BVH tests: small
// hand-made soups, a synthetic column hall, the demo model loaded through
// assimp, a brute-force ray caster over a soup and a walk of the serialised
// arrays exactly as the ray tracer does it.
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bvh/BVH.h"
#include "bvh/BvhTraversal.h"
#include "bvh/TriangleSoup.h"

class SerialisedBVH;
class SerialisedSceneAccelerationStructure;

namespace bvhtest {

void addTriangle(TriangleSoup& soup, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                 int material = 0);
// An axis-aligned box of 12 triangles.
void addBox(TriangleSoup& soup, const glm::vec3& minCorner, const glm::vec3& maxCorner, int material = 0);

// A hall in x [-20, 20], y [0, 8], z [-10, 10]: floor, ceiling, walls, two
// rows of many-sided columns with capitals and a few long beams that cross
// the hall (which provoke spatial splits).
TriangleSoup makeHall();
// `count` random triangles of about `size` inside a cube of side `extent`.
TriangleSoup makeRandomSoup(unsigned seed, int count, float size, float extent);
// Long, thin, parallel diagonal triangles whose boxes all overlap.
TriangleSoup makeCrossingSlivers(int count);

// The demo column model, triangulated through assimp; false with a reason
// when the file cannot be read.
bool loadModelSoup(const std::string& path, TriangleSoup& soup, std::string& error);
std::string demoModelPath();

struct BruteHit {
    double t = 1e30;
    int triangle = -1;
    double u = 0.0, v = 0.0;  // weights of the first and second vertex
    bool hit() const { return triangle >= 0; }
    // Distance of the hit from the triangle's border, in barycentric units.
    double edgeMargin() const { return std::min(std::min(u, v), 1.0 - u - v); }
};
// Nearest hits over every triangle of a soup with tmin < t < tmax (double
// precision Moller-Trumbore, independent of the Woop records).
class BruteForceCaster {
public:
    explicit BruteForceCaster(const TriangleSoup& soup);
    BruteHit nearest(const glm::vec3& origin, const glm::vec3& direction, double tmin = 1e-5,
                     double tmax = 1e5) const;

private:
    struct Edges {
        glm::dvec3 p2, e0, e1;
    };
    std::vector<Edges> triangles;
};

// Walks one serialised hierarchy as the ray tracer does, in its own space.
BvhTraversal::Hit traceHierarchy(const std::vector<unsigned char>& nodes, int nodeOffsetTexels,
                                 const std::vector<unsigned char>& triWoop, const BvhTraversal::Ray& ray,
                                 BvhTraversal::Hit hit = BvhTraversal::Hit(),
                                 BvhTraversal::Counters* counters = nullptr);
BvhTraversal::Hit traceSerialised(const SerialisedBVH& bvh, const glm::vec3& origin, const glm::vec3& direction,
                                  BvhTraversal::Counters* counters = nullptr);

struct SceneHit {
    BvhTraversal::Hit hit;
    int node = -1;      // top-level node that produced it
    int triangle = -1;  // global triangle number
};
// The ray tracer's two-level walk: every top-level node in order, nearest hit kept.
SceneHit traceScene(const SerialisedSceneAccelerationStructure& scene, uint32_t nodeCount, const glm::vec3& origin,
                    const glm::vec3& direction);

struct TestRay {
    glm::vec3 origin;
    glm::vec3 direction;
};

// How traced hits compared with the brute force over a set of rays.
struct Agreement {
    int rays = 0;
    int hits = 0;
    int edgeCases = 0;  // one side hit within a hair of a triangle border
    int mismatches = 0;
};

// Signed distance of the ray's crossing from the triangle's border, in
// barycentric units (negative outside).
double borderMargin(const TriangleSoup& soup, int triangle, const glm::vec3& origin, const glm::vec3& direction);
// Compares one traced hit (triangle -1 for a miss) with the brute force; a
// disagreement counts as an edge case when either side's hit lies within a
// hair of a triangle border, else as a mismatch (reported for the first few).
void compare(const TriangleSoup& world, const BruteForceCaster& caster, const TestRay& ray, int triangle, float t,
             Agreement& agreement);
// No mismatches, few edge cases, mostly hits.
void expectAgreement(const Agreement& agreement, const char* scene);
glm::vec3 randomDirection(std::mt19937& random);
// Rays from inside the bounds, from outside towards them, grazing the floor
// and every wall plane, and along the axes.
std::vector<TestRay> raysFor(const glm::vec3& lo, const glm::vec3& hi, unsigned seed, int count);

std::vector<const FW::LeafNode*> collectLeaves(const FW::BVHNode* root);
int maxLeafDepth(const FW::BVHNode* root);

// Runs `body` with stdout captured and returns what it printed.
template <class Body>
std::string capturedStdout(Body body);

}  // namespace bvhtest

#include <gtest/gtest.h>

template <class Body>
std::string bvhtest::capturedStdout(Body body) {
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
