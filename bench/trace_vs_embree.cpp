// Our nearest-hit walk against Embree, the yardstick, on the same scenes, the
// same rays and the same threads, in one process. Prints rays per second of
// the fast walk (ray by ray, and wave by wave as the ray tracer now walks),
// of the reference walk of the serialised records (what the ray tracer walked
// before the fast one) and of Embree at its default instruction set and
// limited to AVX2 (its default here is AVX-512, its slower path on these
// machines), each with rtcIntersect1 and with its 8-wide packets
// (rtcIntersect8, rays grouped eight at a time within the ray tracer's
// waves); the ratios to Embree's default rtcIntersect1 and to the fastest
// Embree of each call, and a checksum of each (hits, mean hit distance, rays
// whose hit differs from the reference walk's by more than 1e-4 relative).
//
//   xvfb-run -a -s "-screen 0 1280x768x24 -noreset" bench/bench_trace_vs_embree [--repetitions N]
//
// Scenes: the demo's static geometry (the world-space soup the BVH manager
// merges) and a synthetic closed hall of about 200 000 triangles. Rays:
// - frame rays: the one-bounce rays of one 1280 x 768 frame, made as the ray
//   tracer makes them (the same tangent frame, stratified cosine-weighted
//   directions and Sobol states) from a G-buffer. For the demo scene that is
//   the G-buffer of a frame rendered at the opening pose and read back; for
//   the synthetic hall it is reconstructed by primary rays from a camera in
//   the hall (positions and geometric normals of the first hits);
// - random rays: origins uniform in the scene's bounds, uniform directions.
// Waves: the ray tracer traces sample k of every traced block of a tile of
// 16 x 8 blocks together; frame rays are grouped the same way (random rays in
// runs of 128), and the packets of rtcIntersect8 are eight rays of one wave.
// Each figure is the median of the repetitions, by wall time and by the CPU
// time of the busiest thread (on a shared machine the wall time also counts
// other programs' turns); the threads trace contiguous halves; flush-to-zero
// and denormals-are-zero are on in every tracing thread.
#include <embree3/rtcore.h>
#include <fcntl.h>
#include <time.h>
#include <pmmintrin.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "DemoApplication.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/Mesh.h"
#include "bvh/BvhManager.h"
#include "bvh/BvhTraversal.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"
#include "bvh/TriangleSoup.h"
#include "bvh/WideBvh.h"
#include "bvh/WideBvhWalk.h"
#include "cuda/CommonDefs.h"
#include "cuda/HemisphereSample.h"
#include "passes/MainRenderPass.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 768;
constexpr int kSamples = PYRELLE_INDIRECT_SAMPLES;
constexpr float kStartOffset = 0.0003f;  // sample rays start this far along the normal
constexpr float kMissDistance = 1e5f;    // hits at this distance or beyond are misses
constexpr float kNoHit = std::numeric_limits<float>::infinity();

// ---- Quiet set-up -------------------------------------------------------------------

// Sends stdout to /dev/null while alive: start-up and build progress lines.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        std::cout.flush();
        saved = dup(1);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
            close(devNull);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        std::cout.flush();
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
    }

private:
    int saved = -1;
};

// ---- Scenes -----------------------------------------------------------------------

void addTriangle(TriangleSoup& soup, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const int base = soup.vertexCount();
    for (const glm::vec3& p : {a, b, c}) {
        soup.positions.push_back(p);
        soup.normals.push_back(glm::cross(b - a, c - a));
        soup.texCoords.push_back(glm::vec2(p.x, p.y));
        soup.boundsMin = glm::min(soup.boundsMin, p);
        soup.boundsMax = glm::max(soup.boundsMax, p);
    }
    soup.vertexIndices.push_back(glm::ivec3(base, base + 1, base + 2));
    soup.triangleMaterials.push_back(0);
}

// A grid of quads over corner + s u + t v, s and t in [0, 1].
void addTiles(TriangleSoup& soup, const glm::vec3& corner, const glm::vec3& u, const glm::vec3& v, int tilesU,
              int tilesV) {
    for (int i = 0; i < tilesU; ++i)
        for (int j = 0; j < tilesV; ++j) {
            const glm::vec3 p = corner + u * (float(i) / tilesU) + v * (float(j) / tilesV);
            const glm::vec3 du = u / float(tilesU), dv = v / float(tilesV);
            addTriangle(soup, p, p + du, p + du + dv);
            addTriangle(soup, p, p + du + dv, p + dv);
        }
}

// A closed hall 60 x 12 x 30 with a tiled floor, ceiling and walls and two
// rows of twelve fluted columns of 96 sides and 40 rings: 201 728 triangles.
TriangleSoup syntheticHall() {
    TriangleSoup soup;
    addTiles(soup, {-30, 0, -15}, {0, 0, 30}, {60, 0, 0}, 48, 48);   // floor
    addTiles(soup, {-30, 12, -15}, {60, 0, 0}, {0, 0, 30}, 32, 32);  // ceiling
    addTiles(soup, {-30, 0, -15}, {60, 0, 0}, {0, 12, 0}, 24, 8);    // walls
    addTiles(soup, {-30, 0, 15}, {0, 12, 0}, {60, 0, 0}, 8, 24);
    addTiles(soup, {-30, 0, -15}, {0, 12, 0}, {0, 0, 30}, 8, 12);
    addTiles(soup, {30, 0, -15}, {0, 0, 30}, {0, 12, 0}, 12, 8);
    const int sides = 96, rings = 40;
    for (int c = 0; c < 24; ++c) {
        const glm::vec3 base(-27.5f + 5.0f * float(c % 12), 0.0f, c < 12 ? -6.0f : 6.0f);
        auto at = [&](int side, int ring) {
            const float a = 6.2831853f * float(side) / sides;
            const float radius = 0.6f + 0.03f * std::cos(float(side) * 24.0f * 6.2831853f / sides);
            return base + glm::vec3(radius * std::cos(a), 12.0f * float(ring) / rings, radius * std::sin(a));
        };
        for (int s = 0; s < sides; ++s)
            for (int r = 0; r < rings; ++r) {
                addTriangle(soup, at(s, r), at(s, r + 1), at(s + 1, r + 1));
                addTriangle(soup, at(s, r), at(s + 1, r + 1), at(s + 1, r));
            }
    }
    return soup;
}

// One scene as both sides see it: our serialised arrays and their wide tree,
// and the triangles Embree is given.
struct Scene {
    std::string name;
    const TriangleSoup* soup = nullptr;
    std::unique_ptr<SerialisedBVH> records;
    WideBvh tree;
    double recordSeconds = 0.0, collapseSeconds = 0.0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void prepareScene(Scene& scene) {
    Clock::time_point start = Clock::now();
    {
        QuietStdout quiet;
        scene.records = std::make_unique<SerialisedBVH>(scene.soup);
        scene.records->rebuildWithOffsets(0, 0);  // writes the cache file: later runs load it
    }
    scene.recordSeconds = secondsSince(start);
    start = Clock::now();
    const SerialisedBVH& r = *scene.records;
    if (!scene.tree.collapse(r.nodes.data(), r.nodes.size() / SerialisedBVH::nodeRecordBytes, 0, r.triWoop.data(),
                             r.triWoop.size() / SerialisedBVH::woopRecordBytes))
        std::fprintf(stderr, "trace_vs_embree: the %s hierarchy could not be collapsed\n", scene.name.c_str());
    scene.collapseSeconds = secondsSince(start);
}

// ---- Rays -------------------------------------------------------------------------

struct RaySet {
    std::string name;
    std::vector<glm::vec3> origins, directions;
    // The rays of each wave, by index, in the order the ray tracer walks them.
    std::vector<std::vector<uint32_t>> waves;
    size_t size() const { return origins.size(); }
};

constexpr int kTileBlocksX = 16, kTileBlocksY = 8;

// Waves of consecutive rays, for rays that no frame groups.
void groupInRuns(RaySet& rays, size_t run) {
    for (size_t first = 0; first < rays.size(); first += run) {
        std::vector<uint32_t> wave;
        for (size_t i = first; i < std::min(rays.size(), first + run); ++i) wave.push_back(uint32_t(i));
        rays.waves.push_back(std::move(wave));
    }
}

// A surface point seen by one traced pixel, as the G-buffer holds it.
struct SurfacePoint {
    int x = 0, y = 0;  // the pixel
    glm::vec3 position{0.0f}, normal{0.0f};
};

// The tracer's sampling: per point, K cosine-weighted directions in K
// azimuth sectors, numbers drawn from the pixel's two Sobol states (copies,
// so the application's states stay as they are).
RaySet bounceRays(const std::string& name, const std::vector<SurfacePoint>& points) {
    RaySet rays;
    rays.name = name;
    const device::curandStateScrambledSobol32* states = gd_sobolRandomNumbersStates;
    // Wave k of tile t holds sample k of the tile's points, in raster order.
    const int tilesX = (tracedColumns(kWidth) + kTileBlocksX - 1) / kTileBlocksX;
    const int tilesY = (tracedRows(kHeight) + kTileBlocksY - 1) / kTileBlocksY;
    std::vector<std::vector<uint32_t>> waves(size_t(tilesX) * size_t(tilesY) * kSamples);
    for (const SurfacePoint& p : points) {
        const size_t tile = size_t(p.y / 2 / kTileBlocksY) * size_t(tilesX) + size_t(p.x / 2 / kTileBlocksX);
        for (int k = 0; k < kSamples; ++k)
            waves[tile * kSamples + size_t(k)].push_back(uint32_t(rays.size() + size_t(k)));
        // p is a traced pixel: x and y are even.
        const size_t pixel = tracedPixelIndex(p.x / 2, p.y / 2, kWidth);
        device::curandStateScrambledSobol32 first = states[pixel];
        device::curandStateScrambledSobol32 second =
            states[size_t(tracedColumns(kWidth)) * size_t(tracedRows(kHeight)) + pixel];
        const device::float3 N = device::make_float3(p.normal.x, p.normal.y, p.normal.z);
        device::float3 T, B;
        hemisphere::tangentFrame(N, &T, &B);
        const glm::vec3 origin = p.position + kStartOffset * p.normal;
        for (int k = 0; k < kSamples; ++k) {
            const float u1 = device::curand_uniform(&first);
            const float u2 = device::curand_uniform(&second);
            const device::float3 d = hemisphere::sampleDirection(N, T, B, u1, u2, k, kSamples);
            rays.origins.push_back(origin);
            rays.directions.push_back(glm::vec3(d.x, d.y, d.z));
        }
    }
    for (std::vector<uint32_t>& wave : waves)
        if (!wave.empty()) rays.waves.push_back(std::move(wave));
    return rays;
}

// The surface points of the frame just rendered: the top-left pixel of every
// 2 x 2 block that is not sky, decoded from the G-buffer as the kernel does.
std::vector<SurfacePoint> renderedSurface() {
    std::vector<SurfacePoint> points;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            const GeometryTexel texel = device::surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
            device::float4 P;
            device::float3 N;
            int material;
            float depth;
            unpackGeomData(texel, x, y, &P, &material, &N, nullptr, &depth);
            if (unsigned(material) == kSkyMaterialIndex) continue;
            points.push_back({x, y, {P.x, P.y, P.z}, {N.x, N.y, N.z}});
        }
    return points;
}

// The same for a scene without a rasteriser: primary rays of a 1280 x 768
// camera through the wide tree, the first hit's position and its triangle's
// normal turned towards the camera.
std::vector<SurfacePoint> tracedSurface(const Scene& scene, const glm::vec3& eye, const glm::vec3& target) {
    const glm::vec3 w = glm::normalize(target - eye);
    const glm::vec3 u = glm::normalize(glm::cross(w, glm::vec3(0, 1, 0)));
    const glm::vec3 v = glm::cross(u, w);
    const float halfHeight = std::tan(glm::radians(30.0f)), halfWidth = halfHeight * kWidth / kHeight;
    std::vector<SurfacePoint> points;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            const float s = (float(x) + 0.5f) * (2.0f / kWidth) - 1.0f,
                        t = 1.0f - (float(y) + 0.5f) * (2.0f / kHeight);
            const glm::vec3 d = glm::normalize(w + s * halfWidth * u + t * halfHeight * v);
            BvhTraversal::Hit hit;
            scene.tree.intersect(BvhTraversal::makeObjectRay(glm::mat4(1.0f), eye, d), hit);
            if (hit.slot < 0 || hit.t >= kMissDistance) continue;
            int32_t triangle;
            std::memcpy(&triangle, scene.records->triIndex.data() + size_t(hit.slot) * 4, 4);
            const glm::ivec3 index = scene.soup->vertexIndices[size_t(triangle)];
            const glm::vec3 p0 = scene.soup->positions[size_t(index[0])],
                            p1 = scene.soup->positions[size_t(index[1])],
                            p2 = scene.soup->positions[size_t(index[2])];
            glm::vec3 n = glm::normalize(glm::cross(p1 - p0, p2 - p0));
            if (glm::dot(n, d) > 0.0f) n = -n;
            points.push_back({x, y, eye + hit.t * d, n});
        }
    return points;
}

RaySet randomRays(const TriangleSoup& soup, size_t count, unsigned seed) {
    RaySet rays;
    rays.name = "random rays";
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal;
    const glm::vec3 lo = soup.boundsMin, hi = soup.boundsMax;
    for (size_t i = 0; i < count; ++i) {
        rays.origins.push_back(lo + (hi - lo) * glm::vec3(unit(random), unit(random), unit(random)));
        glm::vec3 d;
        do d = glm::vec3(normal(random), normal(random), normal(random));
        while (glm::length(d) < 1e-3f);
        rays.directions.push_back(glm::normalize(d));
    }
    groupInRuns(rays, size_t(kTileBlocksX) * kTileBlocksY);
    return rays;
}

// ---- The three walkers ------------------------------------------------------------

// The nearest hit of every ray of [begin, end): its distance (kNoHit for a
// miss) and, where the walker knows it, its slot.
struct Answers {
    std::vector<float> distance;
    std::vector<int32_t> slot;
    explicit Answers(size_t n) : distance(n, kNoHit), slot(n, -1) {}
};

class Walker {
public:
    virtual ~Walker() = default;
    virtual const char* name() const = 0;
    // Traces share `part` of `parts` of the rays: a contiguous run of rays,
    // or of waves for a walker that goes wave by wave.
    virtual void trace(const RaySet& rays, int part, int parts, Answers& answers) const = 0;
};

size_t shareBegin(size_t n, int part, int parts) { return n * size_t(part) / size_t(parts); }

// The walk the ray tracer now uses, entered as the kernel enters it: the
// object-space ray of the (identity) top-level node, then the wide tree.
class FastWalker : public Walker {
public:
    FastWalker(const WideBvh& tree, WideBvhWalk::InstructionSet set)
        : tree(tree),
          walk(WideBvhWalk::function(set)),
          label(std::string("fast walk, ") + WideBvhWalk::name(set)) {}
    const char* name() const override { return label.c_str(); }
    void trace(const RaySet& rays, int part, int parts, Answers& answers) const override {
        const size_t begin = shareBegin(rays.size(), part, parts), end = shareBegin(rays.size(), part + 1, parts);
        const glm::mat4 identity(1.0f);
        for (size_t i = begin; i < end; ++i) {
            BvhTraversal::Hit hit;
            walk(tree, BvhTraversal::makeObjectRay(identity, rays.origins[i], rays.directions[i]), hit);
            if (hit.slot >= 0 && hit.t < kMissDistance) {
                answers.distance[i] = hit.t;
                answers.slot[i] = hit.slot;
            }
        }
    }

private:
    const WideBvh& tree;
    WideBvhWalk::Function walk;
    std::string label;
};

// The fast walk wave by wave, as the ray tracer walks it: each wave's rays go
// to the tree in one batch (the top-level node of the static scene is the
// identity).
class WaveWalker : public Walker {
public:
    explicit WaveWalker(const WideBvh& tree) : tree(tree) {}
    const char* name() const override { return "fast walk, waves"; }
    void trace(const RaySet& rays, int part, int parts, Answers& answers) const override {
        const glm::mat4 identity(1.0f);
        std::vector<BvhTraversal::Ray> batch;
        std::vector<BvhTraversal::Hit> hits;
        const size_t begin = shareBegin(rays.waves.size(), part, parts);
        const size_t end = shareBegin(rays.waves.size(), part + 1, parts);
        for (size_t w = begin; w < end; ++w) {
            const std::vector<uint32_t>& wave = rays.waves[w];
            batch.clear();
            for (uint32_t i : wave)
                batch.push_back(BvhTraversal::makeObjectRay(identity, rays.origins[i], rays.directions[i]));
            hits.assign(wave.size(), BvhTraversal::Hit());
            tree.intersectMany(batch.data(), hits.data(), int(batch.size()));
            for (size_t j = 0; j < wave.size(); ++j)
                if (hits[j].slot >= 0 && hits[j].t < kMissDistance) {
                    answers.distance[wave[j]] = hits[j].t;
                    answers.slot[wave[j]] = hits[j].slot;
                }
        }
    }

private:
    const WideBvh& tree;
};

// The walk of the serialised records the ray tracer used before.
class ReferenceWalker : public Walker {
public:
    explicit ReferenceWalker(const SerialisedBVH& records) : records(records) {}
    const char* name() const override { return "reference walk"; }
    void trace(const RaySet& rays, int part, int parts, Answers& answers) const override {
        const size_t begin = shareBegin(rays.size(), part, parts), end = shareBegin(rays.size(), part + 1, parts);
        const unsigned char* nodes = records.nodes.data();
        const unsigned char* woop = records.triWoop.data();
        auto fetchNode = [nodes](int texel) {
            glm::vec4 v;
            std::memcpy(&v, nodes + size_t(texel) * 16, 16);
            return v;
        };
        auto fetchWoop = [woop](int32_t slot, int row) {
            glm::vec4 v;
            std::memcpy(&v, woop + size_t(slot) * 64 + size_t(row) * 16, 16);
            return v;
        };
        const glm::mat4 identity(1.0f);
        for (size_t i = begin; i < end; ++i) {
            BvhTraversal::Hit hit;
            BvhTraversal::traverse(BvhTraversal::makeObjectRay(identity, rays.origins[i], rays.directions[i]),
                                   fetchNode, fetchWoop, hit);
            if (hit.slot >= 0 && hit.t < kMissDistance) {
                answers.distance[i] = hit.t;
                answers.slot[i] = hit.slot;
            }
        }
    }

private:
    const SerialisedBVH& records;
};

void reportEmbreeError(void*, RTCError code, const char* message) {
    std::fprintf(stderr, "Embree error %d: %s\n", int(code), message ? message : "");
}

// Embree's scene over the same triangles, built with high quality (spatial
// splits) on a device with the given number of threads, at Embree's default
// instruction set or the one `isa` names ("avx2"); traced ray by ray
// (rtcIntersect1) or, with `packets`, eight rays of one wave at a time
// (rtcIntersect8).
class EmbreeWalker : public Walker {
public:
    EmbreeWalker(const TriangleSoup& soup, int threads, const std::string& isa, bool packets) : packets(packets) {
        std::string config = "threads=" + std::to_string(threads);
        if (!isa.empty()) config += ",isa=" + isa;
        label = std::string("Embree ") + (packets ? "rtcIntersect8" : "rtcIntersect1") + ", " +
                (isa.empty() ? "default" : isa);
        device = rtcNewDevice(config.c_str());
        rtcSetDeviceErrorFunction(device, reportEmbreeError, nullptr);
        const Clock::time_point start = Clock::now();
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_HIGH);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), soup.positions.size()));
        std::memcpy(vertices, soup.positions.data(), soup.positions.size() * sizeof(glm::vec3));
        auto* indices =
            static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), soup.vertexIndices.size()));
        std::memcpy(indices, soup.vertexIndices.data(), soup.vertexIndices.size() * sizeof(glm::ivec3));
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        buildSeconds = secondsSince(start);
    }
    ~EmbreeWalker() override {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    const char* name() const override { return label.c_str(); }
    void trace(const RaySet& rays, int part, int parts, Answers& answers) const override {
        if (packets)
            traceWaves(rays, part, parts, answers);
        else
            traceRays(rays, part, parts, answers);
    }

    double buildSeconds = 0.0;

private:
    void traceRays(const RaySet& rays, int part, int parts, Answers& answers) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        const size_t begin = shareBegin(rays.size(), part, parts), end = shareBegin(rays.size(), part + 1, parts);
        for (size_t i = begin; i < end; ++i) {
            RTCRayHit query;
            query.ray.org_x = rays.origins[i].x;
            query.ray.org_y = rays.origins[i].y;
            query.ray.org_z = rays.origins[i].z;
            query.ray.dir_x = rays.directions[i].x;
            query.ray.dir_y = rays.directions[i].y;
            query.ray.dir_z = rays.directions[i].z;
            query.ray.tnear = BvhTraversal::minHitDistance;
            query.ray.tfar = 1e9f;  // the ray tracer's initial hit distance
            query.ray.time = 0.0f;
            query.ray.mask = ~0u;
            query.ray.id = 0;
            query.ray.flags = 0;
            query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &query);
            if (query.hit.geomID != RTC_INVALID_GEOMETRY_ID && query.ray.tfar < kMissDistance)
                answers.distance[i] = query.ray.tfar;
        }
    }

    // Each wave in packets of eight of its rays, the last one padded with
    // invalid lanes.
    void traceWaves(const RaySet& rays, int part, int parts, Answers& answers) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        const size_t begin = shareBegin(rays.waves.size(), part, parts);
        const size_t end = shareBegin(rays.waves.size(), part + 1, parts);
        for (size_t w = begin; w < end; ++w) {
            const std::vector<uint32_t>& wave = rays.waves[w];
            for (size_t first = 0; first < wave.size(); first += 8) {
                alignas(32) int valid[8];
                alignas(32) RTCRayHit8 query;
                const size_t lanes = std::min<size_t>(8, wave.size() - first);
                for (size_t l = 0; l < 8; ++l) {
                    const uint32_t i = wave[first + std::min(l, lanes - 1)];
                    valid[l] = l < lanes ? -1 : 0;
                    query.ray.org_x[l] = rays.origins[i].x;
                    query.ray.org_y[l] = rays.origins[i].y;
                    query.ray.org_z[l] = rays.origins[i].z;
                    query.ray.dir_x[l] = rays.directions[i].x;
                    query.ray.dir_y[l] = rays.directions[i].y;
                    query.ray.dir_z[l] = rays.directions[i].z;
                    query.ray.tnear[l] = BvhTraversal::minHitDistance;
                    query.ray.tfar[l] = 1e9f;
                    query.ray.time[l] = 0.0f;
                    query.ray.mask[l] = ~0u;
                    query.ray.id[l] = 0;
                    query.ray.flags[l] = 0;
                    query.hit.geomID[l] = RTC_INVALID_GEOMETRY_ID;
                    query.hit.instID[0][l] = RTC_INVALID_GEOMETRY_ID;
                }
                rtcIntersect8(valid, scene, &context, &query);
                for (size_t l = 0; l < lanes; ++l)
                    if (query.hit.geomID[l] != RTC_INVALID_GEOMETRY_ID && query.ray.tfar[l] < kMissDistance)
                        answers.distance[wave[first + l]] = query.ray.tfar[l];
            }
        }
    }

    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    bool packets = false;
    std::string label;
};

// ---- Measurement ------------------------------------------------------------------

// Seconds one tracing took: from start to the last thread's end (wall), and
// the CPU time of the busiest thread, which is what the wall time would be on
// cores of its own (the machines are shared).
struct Timing {
    double wall = 0.0, cpu = 0.0;
};

double threadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Traces every ray with `threads` threads, each a contiguous share, flush to
// zero on.
Timing traceTimed(const Walker& walker, const RaySet& rays, int threads, Answers& answers) {
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    std::vector<double> cpu(size_t(threads), 0.0);
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([&, k] {
            _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
            _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
            const double begin = threadCpuSeconds();
            walker.trace(rays, k, threads, answers);
            cpu[size_t(k)] = threadCpuSeconds() - begin;
        });
    for (std::thread& worker : workers) worker.join();
    return {secondsSince(start), *std::max_element(cpu.begin(), cpu.end())};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

struct Checksum {
    size_t hits = 0;
    double meanDistance = 0.0;
};

Checksum checksum(const Answers& answers) {
    Checksum sum;
    double total = 0.0;
    for (float t : answers.distance)
        if (t != kNoHit) {
            sum.hits++;
            total += t;
        }
    sum.meanDistance = sum.hits ? total / double(sum.hits) : 0.0;
    return sum;
}

// Rays where one side hits and the other not, or where the distances differ
// by more than 1e-4 relative.
size_t differingHits(const Answers& a, const Answers& b) {
    size_t differ = 0;
    for (size_t i = 0; i < a.distance.size(); ++i) {
        const float s = a.distance[i], t = b.distance[i];
        if ((s == kNoHit) != (t == kNoHit))
            differ++;
        else if (s != kNoHit && std::fabs(s - t) > 1e-4f * std::max(std::fabs(s), std::fabs(t)))
            differ++;
    }
    return differ;
}

// Rays where the fast walk names another slot than the reference walk, at
// another distance (an exact tie between two triangles may go either way).
size_t differingSlots(const Answers& fast, const Answers& reference) {
    size_t differ = 0;
    for (size_t i = 0; i < fast.slot.size(); ++i)
        if (fast.slot[i] != reference.slot[i] && fast.distance[i] != reference.distance[i]) differ++;
    return differ;
}

// What the fast walk did over all the rays.
WideBvhWalk::Counters countWalk(const WideBvh& tree, const RaySet& rays) {
    const WideBvhWalk::CountingFunction walk = WideBvhWalk::countingFunction(WideBvhWalk::best());
    WideBvhWalk::Counters counters;
    for (size_t i = 0; i < rays.size(); ++i) {
        BvhTraversal::Hit hit;
        walk(tree, BvhTraversal::makeObjectRay(glm::mat4(1.0f), rays.origins[i], rays.directions[i]), hit,
             counters);
    }
    return counters;
}

struct Options {
    int repetitions = 5;
};

// Our walks over the fastest Embree of each call, by CPU time on two threads.
struct Ratios {
    double fastOverIntersect1 = 0.0, wavesOverIntersect1 = 0.0;
    double fastOverIntersect8 = 0.0, wavesOverIntersect8 = 0.0;
};

// Prints the table of one scene and ray set; returns our walks' rates over
// the fastest Embree rtcIntersect1 and rtcIntersect8 on two threads.
Ratios measure(const Scene& scene, const RaySet& rays, const Options& options) {
    Ratios ratios;
    std::printf(
        "\n%s, %s: %zu rays in %zu waves (Mrays/s by the busiest thread's CPU time, and by wall time;"
        " ratios to Embree's default rtcIntersect1; differ: rays whose hit is not the reference walk's)\n",
        scene.name.c_str(), rays.name.c_str(), rays.size(), rays.waves.size());
    std::printf("  %-32s %7s %10s %9s %10s %9s %9s %14s %8s\n", "walker", "threads", "cpu", "/Embree", "wall",
                "/Embree", "hits", "mean distance", "differ");
    const FastWalker fast(scene.tree, WideBvhWalk::best());
    const WaveWalker waves(scene.tree);
    const FastWalker portable(scene.tree, WideBvhWalk::InstructionSet::Portable);
    const ReferenceWalker reference(*scene.records);
    for (int threads : {1, 2}) {
        const EmbreeWalker embree1(*scene.soup, threads, "", false);
        const EmbreeWalker embree1Avx2(*scene.soup, threads, "avx2", false);
        const EmbreeWalker embree8(*scene.soup, threads, "", true);
        const EmbreeWalker embree8Avx2(*scene.soup, threads, "avx2", true);
        const std::vector<const Walker*> walkers{&fast,    &waves,       &portable, &reference,
                                                 &embree1, &embree1Avx2, &embree8,  &embree8Avx2};
        constexpr size_t kFast = 0, kWaves = 1, kReference = 3, kEmbree1 = 4, kEmbree8 = 6;
        std::vector<std::vector<double>> wall(walkers.size()), cpu(walkers.size());
        std::vector<Answers> answers(walkers.size(), Answers(rays.size()));
        for (int r = 0; r < options.repetitions; ++r)
            for (size_t w = 0; w < walkers.size(); ++w) {
                const Timing timing = traceTimed(*walkers[w], rays, threads, answers[w]);
                wall[w].push_back(timing.wall);
                cpu[w].push_back(timing.cpu);
            }
        auto rate = [&](const std::vector<double>& seconds) {
            return double(rays.size()) / median(seconds) / 1e6;
        };
        const double embreeCpu = rate(cpu[kEmbree1]), embreeWall = rate(wall[kEmbree1]);
        for (size_t w = 0; w < walkers.size(); ++w) {
            const Checksum sum = checksum(answers[w]);
            std::printf("  %-32s %7d %10.2f %9.2f %10.2f %9.2f %9zu %14.6f %8zu\n", walkers[w]->name(), threads,
                        rate(cpu[w]), rate(cpu[w]) / embreeCpu, rate(wall[w]), rate(wall[w]) / embreeWall,
                        sum.hits, sum.meanDistance, differingHits(answers[w], answers[kReference]));
        }
        // The faster instruction set of each Embree call, by CPU time.
        const size_t best1 = rate(cpu[kEmbree1 + 1]) > rate(cpu[kEmbree1]) ? kEmbree1 + 1 : kEmbree1;
        const size_t best8 = rate(cpu[kEmbree8 + 1]) > rate(cpu[kEmbree8]) ? kEmbree8 + 1 : kEmbree8;
        std::printf(
            "  fastest Embree: %s, %s; fast walk over them %.2f, %.2f (cpu), %.2f, %.2f (wall);"
            " waves %.2f, %.2f (cpu)\n",
            walkers[best1]->name(), walkers[best8]->name(), rate(cpu[kFast]) / rate(cpu[best1]),
            rate(cpu[kFast]) / rate(cpu[best8]), rate(wall[kFast]) / rate(wall[best1]),
            rate(wall[kFast]) / rate(wall[best8]), rate(cpu[kWaves]) / rate(cpu[best1]),
            rate(cpu[kWaves]) / rate(cpu[best8]));
        if (threads == 2) {
            ratios.fastOverIntersect1 = rate(cpu[kFast]) / rate(cpu[best1]);
            ratios.wavesOverIntersect1 = rate(cpu[kWaves]) / rate(cpu[best1]);
            ratios.fastOverIntersect8 = rate(cpu[kFast]) / rate(cpu[best8]);
            ratios.wavesOverIntersect8 = rate(cpu[kWaves]) / rate(cpu[best8]);
        }
        if (threads == 1) {
            std::printf(
                "  against the reference walk, rays with another slot at another distance: fast walk %zu,"
                " waves %zu; Embree's build %.3f s\n",
                differingSlots(answers[kFast], answers[kReference]),
                differingSlots(answers[kWaves], answers[kReference]), embree1.buildSeconds);
            const WideBvhWalk::Counters counts = countWalk(scene.tree, rays);
            std::printf("  fast walk per ray: %.2f wide nodes, %.2f packs of four triangles\n",
                        double(counts.nodeVisits) / double(counts.rays),
                        double(counts.packTests) / double(counts.rays));
        }
    }
    return ratios;
}

// ---- The demo scene ---------------------------------------------------------------

// The world-space soup of the demo's static objects, merged as the BVH manager
// merges it; the meshes' client copies are read back from their buffers.
TriangleSoup staticGeometry(Application& app) {
    TriangleSoup soup;
    for (const Object* object : app.objectManager()->geometryObjects) {
        if (!object->mesh() || !object->isStaticObject()) continue;
        object->mesh()->restoreClientData();
        soup.addMesh(object->mesh(), object->modelMatrix());
    }
    return soup;
}

// The whole application started beside data/ with one frame rendered at the
// opening pose.
Application* renderedApplication() {
    QuietStdout quiet;
    Application* app = demoApplication("pyrelle-bench-trace");
    // The main pass maps the G-buffer for the kernels and leaves its host copy.
    app->renderer()->mainPass->render(demoFrame(app));
    return app;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repetitions" && i + 1 < argc) {
            options.repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            options.repetitions = std::max(1, std::atoi(arg.c_str() + 14));
        } else {
            std::fprintf(stderr, "usage: bench_trace_vs_embree [--repetitions N]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;

    Application* app = renderedApplication();
    const SerialisedSceneAccelerationStructure* structure = app->bvhManager()->sceneStructure;
    if (!structure || structure->structure->holders.empty() || !gd_sobolRandomNumbersStates) {
        std::fprintf(stderr, "trace_vs_embree: the application has no ray-tracing scene\n");
        return 1;
    }

    RTCDevice probe = rtcNewDevice(nullptr);
    std::printf("Embree %zd.%zd.%zd; our walk: %s; %d samples per traced pixel; median of %d\n",
                rtcGetDeviceProperty(probe, RTC_DEVICE_PROPERTY_VERSION_MAJOR),
                rtcGetDeviceProperty(probe, RTC_DEVICE_PROPERTY_VERSION_MINOR),
                rtcGetDeviceProperty(probe, RTC_DEVICE_PROPERTY_VERSION_PATCH),
                WideBvhWalk::name(WideBvhWalk::best()), kSamples, options.repetitions);
    rtcReleaseDevice(probe);

    Scene demo;
    demo.name = "demo static scene";
    // The application freed its soups after the upload: merge the static geometry again.
    const TriangleSoup demoSoup = staticGeometry(*app);
    demo.soup = &demoSoup;
    prepareScene(demo);
    Scene hall;
    const TriangleSoup hallSoup = syntheticHall();
    hall.name = "synthetic hall";
    hall.soup = &hallSoup;
    prepareScene(hall);

    for (const Scene* scene : {&demo, &hall}) {
        const WideBvh::Statistics& s = scene->tree.statistics();
        std::printf(
            "%s: %d triangles, %d slots; records %.2f s (built or loaded), wide tree %.3f s: %d nodes, "
            "%d leaves, %d packs, %.2f lanes used per pack, depth %d\n",
            scene->name.c_str(), scene->soup->triangleCount(), scene->records->slotCount(), scene->recordSeconds,
            scene->collapseSeconds, s.nodes, s.leaves, s.packs, s.packs ? double(s.usedLanes) / s.packs : 0.0,
            s.depth);
    }

    const RaySet demoFrame = bounceRays("frame rays", renderedSurface());
    const Ratios demoFrameRatios = measure(demo, demoFrame, options);
    const Ratios demoRandomRatios = measure(demo, randomRays(*demo.soup, 1000000, 11), options);
    const RaySet hallFrame = bounceRays("frame rays", tracedSurface(hall, {-26, 1.7f, 0}, {0, 2.5f, 3}));
    measure(hall, hallFrame, options);
    measure(hall, randomRays(*hall.soup, 1000000, 12), options);
    std::printf("\nour walks over the fastest Embree on two threads (CPU time):\n");
    for (const auto& [name, r] : {std::pair<const char*, Ratios>{"demo frame rays", demoFrameRatios},
                                  std::pair<const char*, Ratios>{"demo random rays", demoRandomRatios}})
        std::printf(
            "  %-17s fast walk / rtcIntersect1 %.2f, / rtcIntersect8 %.2f; waves / rtcIntersect1 %.2f,"
            " / rtcIntersect8 %.2f\n",
            name, r.fastOverIntersect1, r.fastOverIntersect8, r.wavesOverIntersect1, r.wavesOverIntersect8);
    return 0;
}
