// Building, loading and walking the demo hall's BVH.
//
//   bench_bvh_build [--benchmark_repetitions=5]
//   bench_bvh_build --benchmark_filter=BM_BuildDemoHall --benchmark_repetitions=5
//
// BM_BuildDemoHall/threads:N builds on N threads: wall-clock time, and the
// CPU time of all threads together.
//
// Reads data/models/kolumny/kolumny.obj of the repository this benchmark was
// built from; without it a synthetic hall of similar size stands in, and
// the benchmark's label says so.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <unistd.h>

#include "bvh/BVH.h"
#include "bvh/BvhTraversal.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleSoup.h"

namespace {

namespace fs = std::filesystem;

// ---- the scene --------------------------------------------------------------

void addTriangle(TriangleSoup& soup, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    // The base is read before anything is pushed, so it names the first of the three new vertices.
    // With 6 vertices already in the soup the new triangle gets indices (6, 7, 8). Corners are
    // never shared between triangles, so each adds three positions, normals and texture
    // coordinates.
    const int base = soup.vertexCount();
    for (const glm::vec3& p : {a, b, c}) {
        soup.positions.push_back(p);
        // All three corners get the same face normal. It is not normalised: its length is twice
        // the triangle's area.
        soup.normals.push_back(glm::cross(b - a, c - a));
        soup.texCoords.push_back(glm::vec2(p.x, p.y));
    }
    soup.vertexIndices.push_back(glm::ivec3(base, base + 1, base + 2));
    soup.triangleMaterials.push_back(0);
}

// Floor, walls and 2 x 12 fluted columns of 96 sides and 80 rings: about
// 200 000 triangles.
TriangleSoup syntheticHall() {
    TriangleSoup soup;
    const int tiles = 64;
    for (int i = 0; i < tiles; ++i)
        for (int j = 0; j < tiles; ++j) {
            // With 64 tiles the corners run from x = -30 to 29.0625 in steps of 0.9375, so the
            // last tile ends at exactly 30; z likewise covers -15 to 15.
            const glm::vec3 p(-30.0f + 60.0f * i / tiles, 0.0f, -15.0f + 30.0f * j / tiles);
            const float du = 60.0f / tiles, dv = 30.0f / tiles;
            addTriangle(soup, p, p + glm::vec3(du, 0, 0), p + glm::vec3(du, 0, dv));
            addTriangle(soup, p, p + glm::vec3(du, 0, dv), p + glm::vec3(0, 0, dv));
        }
    // Each side and ring pair gives two triangles: 24 x 96 x 40 x 2 = 184 320 for the columns, and
    // with the floor's 64 x 64 x 2 = 8192 the hall has 192 512.
    const int sides = 96, rings = 40;
    for (int c = 0; c < 24; ++c) {
        // Columns 0 to 11 stand at z = -6 and 12 to 23 at z = 6; in both rows x goes from -27.5 to
        // 27.5 in steps of 5.
        const glm::vec3 base(-27.5f + 5.0f * float(c % 12), 0.0f, c < 12 ? -6.0f : 6.0f);
        for (int s = 0; s < sides; ++s)
            for (int r = 0; r < rings; ++r) {
                auto at = [&](int side, int ring) {
                    const float a = 6.2831853f * float(side) / sides;
                    // The cosine's argument advances a quarter turn per side, so the radius cycles
                    // through 0.63, 0.60, 0.57, 0.60 and makes 24 flutes around the column. Side
                    // 96 lands on side 0 again up to rounding, which closes the column without
                    // wrapping the index.
                    const float radius = 0.6f + 0.03f * std::cos(float(side) * 24.0f * 6.2831853f / sides);
                    return base +
                           glm::vec3(radius * std::cos(a), 9.0f * float(ring) / rings, radius * std::sin(a));
                };
                addTriangle(soup, at(s, r), at(s, r + 1), at(s + 1, r + 1));
                addTriangle(soup, at(s, r), at(s + 1, r + 1), at(s + 1, r));
            }
    }
    return soup;
}

// Appends every mesh of the file to the soup. Returns false if the file can't be read or yields no
// triangle; the caller then replaces the whole soup.
bool loadModel(const std::string& path, TriangleSoup& soup) {
    Assimp::Importer importer;
    // Pre-transforming bakes the node transforms into the vertices, so the meshes can be read
    // directly without walking the node tree. The importer owns the scene, so everything needed is
    // copied out before it goes out of scope.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices);
    if (!scene) return false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        // Face indices count from zero within each mesh, so they are shifted by the vertices that
        // earlier meshes have already added.
        const int base = soup.vertexCount();
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            soup.positions.push_back(glm::vec3(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z));
            soup.normals.push_back(mesh.HasNormals()
                                       ? glm::vec3(mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z)
                                       : glm::vec3(0, 0, 1));
            soup.texCoords.push_back(mesh.HasTextureCoords(0)
                                         ? glm::vec2(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y)
                                         : glm::vec2(0.0f));
        }
        // Triangulation leaves points and lines as faces of one or two indices; they are skipped
        // here.
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            if (mesh.mFaces[f].mNumIndices == 3) {
                const unsigned* i = mesh.mFaces[f].mIndices;
                soup.vertexIndices.push_back(glm::ivec3(base + int(i[0]), base + int(i[1]), base + int(i[2])));
                soup.triangleMaterials.push_back(int(mesh.mMaterialIndex));
            }
    }
    return !soup.vertexIndices.empty();
}

struct Scene {
    TriangleSoup soup;
    std::string label;
};

// Loaded on the first call and shared by all benchmarks for the life of the process. Each
// benchmark calls it before its timed loop, so loading is not measured.
const Scene& demoHall() {
    static const Scene scene = [] {
        Scene s;
        // The build passes the data directory: __FILE__ may be relative (ccache's base directory).
        const fs::path model = fs::path(PYRELLE_BENCH_DATA_DIR) / "models/kolumny/kolumny.obj";
        if (loadModel(model.string(), s.soup)) {
            s.label = "kolumny.obj";
        } else {
            s.soup = syntheticHall();
            s.label = "synthetic hall (kolumny.obj missing)";
        }
        // Neither source of triangles sets the bounds, and the ray benchmark picks its origins
        // from them.
        for (const glm::vec3& p : s.soup.positions) {
            s.soup.boundsMin = glm::min(s.soup.boundsMin, p);
            s.soup.boundsMax = glm::max(s.soup.boundsMax, p);
        }
        return s;
    }();
    return scene;
}

// Counts edges from the given node down to its deepest leaf, so a tree that is a single leaf gives
// 0. The node must not be null.
int deepestLeaf(const FW::BVHNode* node) {
    if (node->isLeaf()) return 0;
    return 1 + std::max(deepestLeaf(node->getChildNode(0)), deepestLeaf(node->getChildNode(1)));
}

// A scratch working directory for cache files, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory() : previous(fs::current_path()) {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer; the string
        // then holds the real name.
        std::string pattern = (fs::temp_directory_path() / "pyrelle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        fs::current_path(path);
    }
    ~ScratchDirectory() {
        // The old directory is restored before the scratch one is deleted, so the process is not
        // left in a removed directory. The error_code overloads report failures without throwing
        // from the destructor.
        std::error_code ignored;
        fs::current_path(previous, ignored);
        fs::remove_all(path, ignored);
    }

private:
    fs::path previous, path;
};

// ---- benchmarks -------------------------------------------------------------

void BM_BuildDemoHall(benchmark::State& state) {
    const Scene& scene = demoHall();
    FW::BVH::BuildStatistics stats;
    int depth = 0;
    size_t distinct = 0, references = 0;
    for (auto _ : state) {
        FW::BVH bvh(&scene.soup, FW::Platform());
        FW::BVH::BuildParams params;
        params.enablePrints = false;
        params.statistics = &stats;
        params.threads = int(state.range(0));
        bvh.build(params);
        // The statistics below are kept out of the time and need the tree while it is still alive.
        // Timing resumes before the end of the iteration, so destroying the tree is part of the
        // measurement.
        state.PauseTiming();
        depth = deepestLeaf(bvh.root);
        references = bvh.triangleIndices.size();
        // Ten references to eight different triangles would be reported as 2 duplicates.
        distinct = std::set<int>(bvh.triangleIndices.begin(), bvh.triangleIndices.end()).size();
        state.ResumeTiming();
    }
    state.SetLabel(scene.label);
    state.counters["triangles"] = double(scene.soup.triangleCount());
    state.counters["sah"] = stats.sahCost;
    state.counters["nodes"] = double(stats.numInnerNodes + stats.numLeafNodes);
    state.counters["leaves"] = double(stats.numLeafNodes);
    state.counters["duplicates"] = double(references - distinct);
    state.counters["deepestLeaf"] = double(depth);
}
// The argument is the number of build threads; the time is wall-clock time,
// the CPU time that of all threads.
BENCHMARK(BM_BuildDemoHall)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_LoadDemoHallCache(benchmark::State& state) {
    const Scene& scene = demoHall();
    ScratchDirectory scratch;
    {
        SerialisedBVH writer(&scene.soup);
        writer.rebuildWithOffsets(0, 0);
    }
    // This overload throws if the file is missing, so the loop is not reached without a cache
    // file.
    const auto fileBytes = fs::file_size(SerialisedBVH::cacheFileNameFor(SerialisedBVH(&scene.soup).hash()));
    bool built = false;
    for (auto _ : state) {
        SerialisedBVH loaded(&scene.soup);
        // One iteration that had to build is enough to mark the run as failed; otherwise build
        // time would pass for load time.
        built = built || loaded.bvh->root != nullptr;
        benchmark::DoNotOptimize(loaded.nodes.data());
    }
    if (built) state.SkipWithError("the cache file was not used");
    state.SetLabel(scene.label);
    state.counters["fileMB"] = double(fileBytes) / 1e6;
}
BENCHMARK(BM_LoadDemoHallCache)->Unit(benchmark::kMillisecond);

void BM_TraceDemoHallRays(benchmark::State& state) {
    const Scene& scene = demoHall();
    ScratchDirectory scratch;
    SerialisedBVH bvh(&scene.soup);
    // Texels are 16 bytes, so texel 3 starts at byte 48. The index is widened before multiplying
    // to keep large offsets from overflowing int.
    auto fetchNode = [&](int texel) {
        glm::vec4 v;
        std::memcpy(&v, bvh.nodes.data() + size_t(texel) * 16, 16);
        return v;
    };
    // A slot holds four rows of 16 bytes: slot 2, row 1 starts at byte 2 x 64 + 16 = 144.
    auto fetchWoop = [&](int slot, int row) {
        glm::vec4 v;
        std::memcpy(&v, bvh.triWoop.data() + size_t(slot) * 64 + size_t(row) * 16, 16);
        return v;
    };
    // Rays from points inside the bounds in random directions, like bounce rays.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Three independent normal values, once normalised, give directions spread evenly over the
    // sphere; uniform values in a cube would favour its corners.
    std::normal_distribution<float> normal;
    const glm::vec3 lo = scene.soup.boundsMin, hi = scene.soup.boundsMax;
    std::vector<BvhTraversal::Ray> rays(65536);
    for (BvhTraversal::Ray& ray : rays) {
        const glm::vec3 origin = lo + (hi - lo) * glm::vec3(unit(random), unit(random), unit(random));
        ray = BvhTraversal::makeObjectRay(
            glm::mat4(1.0f), origin, glm::normalize(glm::vec3(normal(random), normal(random), normal(random))));
    }
    // The counters add up over all iterations, as the traced total does, so their quotients are
    // averages per ray. The stack maximum is not divided.
    BvhTraversal::Counters counters;
    int64_t traced = 0;
    for (auto _ : state) {
        for (const BvhTraversal::Ray& ray : rays) {
            // A new hit record for each ray keeps one ray's result from reaching the next.
            BvhTraversal::Hit hit;
            BvhTraversal::traverse(ray, fetchNode, fetchWoop, hit, &counters);
            benchmark::DoNotOptimize(hit);
        }
        traced += int64_t(rays.size());
    }
    state.SetLabel(scene.label);
    state.SetItemsProcessed(traced);
    state.counters["nodesPerRay"] = double(counters.innerNodeVisits) / double(traced);
    state.counters["trianglesPerRay"] = double(counters.triangleTests) / double(traced);
    state.counters["maxStack"] = counters.maxStackEntries;
}
BENCHMARK(BM_TraceDemoHallRays)->Unit(benchmark::kMillisecond);

}  // namespace
