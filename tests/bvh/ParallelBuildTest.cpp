// The spatial-split build on several threads: the same tree, the same
// triangle list and the same cache file as on one thread, and the same bytes
// that builds wrote before the build had threads.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BvhTestScenes.h"
#include "bvh/BVH.h"
#include "bvh/Hash.h"
#include "bvh/SerialisedBVH.h"
#include "support/TempWorkDir.h"

namespace {

using bvhtest::addTriangle;

// ---- scenes -----------------------------------------------------------------

// Long thin beams in every direction through a 20 m cube, with small specks
// between them: nearly every node's halves overlap, so spatial splits cut the
// beams again and again (3.6 references per triangle).
TriangleSoup makeBeamField(unsigned seed, int beams, int specks) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto point = [&] { return glm::vec3(unit(random), unit(random), unit(random)) * 20.0f; };
    TriangleSoup soup;
    for (int i = 0; i < beams; ++i) {
        const glm::vec3 a = point(), b = point();
        const glm::vec3 side = glm::vec3(unit(random), unit(random), unit(random)) * 0.3f;
        addTriangle(soup, a, b, b + side);
    }
    for (int i = 0; i < specks; ++i) {
        const glm::vec3 c = point();
        addTriangle(soup, c, c + glm::vec3(0.2f, 0.0f, 0.05f), c + glm::vec3(0.0f, 0.2f, 0.1f));
    }
    return soup;
}

// Ordinary triangles plus some with a NaN, an infinite or a near-overflow
// coordinate, which the builder sorts in place as they come rather than by
// integer keys: the bytes must not change for such soups either.
TriangleSoup makeNonFiniteSoup() {
    TriangleSoup soup = bvhtest::makeRandomSoup(9, 2000, 0.5f, 10.0f);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 20; ++i) {
        const float x = float(i);
        addTriangle(soup, {x, 0, 0}, {x + 1, nan, 0}, {x, 1, 1});
        addTriangle(soup, {x, 3e38f, 0}, {x + 1, -3e38f, 0}, {x, 2, -3e38f});
        addTriangle(soup, {x, 5, 5}, {x + 1, 5, 5}, {x, 6, inf});
        // From -inf to +inf in y (a NaN centre), all at +inf in z (a NaN
        // extent, so not dropped as degenerate).
        addTriangle(soup, {x, -inf, inf}, {x + 1, inf, inf}, {x, 0, inf});
    }
    return soup;
}

// Identical triangles split one by one (maxLeafSize 1): a chain of nodes down
// to the depth limit, where the rest ends in one leaf.
TriangleSoup makeIdenticalTriangles(int count) {
    TriangleSoup soup;
    for (int i = 0; i < count; ++i) addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 1});
    return soup;
}

// Triangles that are points: all dropped, the root is one empty leaf.
TriangleSoup makePointTriangles() {
    TriangleSoup soup;
    for (int i = 0; i < 10; ++i) addTriangle(soup, glm::vec3(float(i)), glm::vec3(float(i)), glm::vec3(float(i)));
    return soup;
}

TriangleSoup loadDemoHall() {
    TriangleSoup soup;
    std::string error;
    EXPECT_TRUE(bvhtest::loadModelSoup(bvhtest::demoModelPath(), soup, error))
        << "the demo model " << bvhtest::demoModelPath()
        << " could not be read (the build generates it before the tests run): " << error;
    return soup;
}

const FW::Platform defaultPlatform;
const FW::Platform oneTrianglePerLeaf("Default", 1, 1, 1, 1, 1, 1);

// ---- one build and what it writes ----------------------------------------------

struct BuildOutput {
    std::vector<int> triangleIndices;
    FW::BVH::BuildStatistics statistics;
    std::string lastPrintedLine;
    std::vector<unsigned char> nodes, triWoop, triIndex;
    std::string cacheFileName;
    std::string cacheFile;
};

// Builds the soup's hierarchy on `threads` threads, then lets `serialised`
// (a serialised BVH over the same soup) create its arrays from it and write
// the cache file into a fresh directory, as the program does after a build.
BuildOutput buildWith(SerialisedBVH& serialised, const TriangleSoup& soup, const FW::Platform& platform,
                      float splitAlpha, int threads, int parallelSubtreeSize) {
    BuildOutput out;
    auto bvh = std::make_unique<FW::BVH>(&soup, platform);
    FW::BVH::BuildParams params;
    params.statistics = &out.statistics;
    params.splitAlpha = splitAlpha;
    params.threads = threads;
    params.parallelSubtreeSize = parallelSubtreeSize;
    const std::string printed = bvhtest::capturedStdout([&] { bvh->build(params); });
    const size_t lineStart = printed.rfind("SplitBVHBuilder:");
    if (lineStart != std::string::npos)
        out.lastPrintedLine = printed.substr(lineStart, printed.find('\n', lineStart) - lineStart);
    out.triangleIndices = bvh->triangleIndices;

    TempWorkDir directory;
    delete serialised.bvh;
    serialised.bvh = bvh.release();
    serialised.rebuildWithOffsets(0, 0);
    out.nodes = serialised.nodes;
    out.triWoop = serialised.triWoop;
    out.triIndex = serialised.triIndex;
    out.cacheFileName = serialised.cacheFileName();
    out.cacheFile = readWholeFile(out.cacheFileName);
    return out;
}

// Compared field by field so that a failure says what differs, without
// printing megabytes.
void expectSameOutput(const BuildOutput& serial, const BuildOutput& parallel, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(serial.triangleIndices == parallel.triangleIndices);
    EXPECT_EQ(serial.statistics.sahCost, parallel.statistics.sahCost);
    EXPECT_EQ(serial.statistics.numInnerNodes, parallel.statistics.numInnerNodes);
    EXPECT_EQ(serial.statistics.numLeafNodes, parallel.statistics.numLeafNodes);
    EXPECT_EQ(serial.statistics.numTris, parallel.statistics.numTris);
    EXPECT_EQ(serial.lastPrintedLine, parallel.lastPrintedLine);
    EXPECT_TRUE(serial.nodes == parallel.nodes);
    EXPECT_TRUE(serial.triWoop == parallel.triWoop);
    EXPECT_TRUE(serial.triIndex == parallel.triIndex);
    EXPECT_EQ(serial.cacheFileName, parallel.cacheFileName);
    EXPECT_EQ(serial.cacheFile.size(), parallel.cacheFile.size());
    EXPECT_TRUE(serial.cacheFile == parallel.cacheFile);
}

struct ThreadSetting {
    int threads;
    int parallelSubtreeSize;  // small sizes hand out nearly every node
};

struct SceneCase {
    const char* name;
    std::function<TriangleSoup()> make;
    const FW::Platform& platform;
    float splitAlpha;
    std::vector<ThreadSetting> settings;
};

const float defaultSplitAlpha = FW::BVH::BuildParams().splitAlpha;
const int defaultSubtreeSize = FW::BVH::BuildParams().parallelSubtreeSize;

class ParallelBuildTest : public ::testing::Test {
protected:
    TempWorkDir workDir;  // where the serialised BVHs look for cache files first

    void expectSameOnEveryThreadCount(const SceneCase& scene) {
        SCOPED_TRACE(scene.name);
        const TriangleSoup soup = scene.make();
        ASSERT_GT(soup.triangleCount(), 0);
        std::unique_ptr<SerialisedBVH> serialised;
        bvhtest::capturedStdout([&] { serialised = std::make_unique<SerialisedBVH>(&soup); });

        const BuildOutput serial = buildWith(*serialised, soup, scene.platform, scene.splitAlpha, 1, 2);
        ASSERT_FALSE(serial.cacheFile.empty());
        for (const ThreadSetting& setting : scene.settings) {
            const BuildOutput parallel = buildWith(*serialised, soup, scene.platform, scene.splitAlpha,
                                                   setting.threads, setting.parallelSubtreeSize);
            expectSameOutput(serial, parallel,
                             std::to_string(setting.threads) + " threads, subtrees from " +
                                 std::to_string(setting.parallelSubtreeSize) + " references");
        }
    }
};

// ---- the same output on any number of threads -----------------------------------

TEST_F(ParallelBuildTest, DemoHallGivesTheSameArraysAndCacheFileOnAnyNumberOfThreads) {
    expectSameOnEveryThreadCount(
        {"demo hall", loadDemoHall, defaultPlatform, defaultSplitAlpha, {{2, defaultSubtreeSize}, {4, 32}}});
}

TEST_F(ParallelBuildTest, ManySpatialSplitsGiveTheSameArraysAndCacheFileOnAnyNumberOfThreads) {
    expectSameOnEveryThreadCount({"beam field",
                                  [] { return makeBeamField(5, 3000, 20000); },
                                  defaultPlatform,
                                  defaultSplitAlpha,
                                  {{2, defaultSubtreeSize}, {8, 2}}});
}

TEST_F(ParallelBuildTest, OddScenesGiveTheSameArraysAndCacheFileOnAnyNumberOfThreads) {
    const SceneCase scenes[] = {
        {"crossing slivers",
         [] { return bvhtest::makeCrossingSlivers(100); },
         defaultPlatform,
         defaultSplitAlpha,
         {{2, 2}, {5, 7}}},
        {"synthetic hall", bvhtest::makeHall, defaultPlatform, defaultSplitAlpha, {{2, 2}, {2, 500}}},
        {"non-finite coordinates", makeNonFiniteSoup, defaultPlatform, defaultSplitAlpha, {{2, 2}, {3, 100}}},
        // Object splits only, as spatial splits of identical triangles multiply them.
        {"chain to the depth limit",
         [] { return makeIdenticalTriangles(100); },
         oneTrianglePerLeaf,
         FLT_MAX,
         {{2, 2}, {4, 40}}},
        {"no usable triangle", makePointTriangles, defaultPlatform, defaultSplitAlpha, {{2, 2}}},
    };
    for (const SceneCase& scene : scenes) expectSameOnEveryThreadCount(scene);
}

// ---- the same output as before ---------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

// Cache files are named by the geometry and the build settings, not by the
// builder: a build must keep writing the bytes that earlier builds wrote.
// Name, size and hash of each file as the single-threaded builder wrote them.
TEST_F(ParallelBuildTest, CacheFilesKeepTheBytesEarlierBuildsWrote) {
    struct Case {
        const char* name;
        std::function<TriangleSoup()> make;
        const char* cacheFileName;
        size_t size;
        uint32_t hash;
    };
    const Case cases[] = {
        {"beam field", [] { return makeBeamField(5, 3000, 20000); }, "2331592269.dat", 9135104, 3376424328u},
        {"synthetic hall", bvhtest::makeHall, "2919414738.dat", 1566256, 3879238909u},
        {"crossing slivers", [] { return bvhtest::makeCrossingSlivers(300); }, "1277235867.dat", 457488,
         687152283u},
        {"large random triangles", [] { return bvhtest::makeRandomSoup(4, 3000, 2.0f, 10.0f); }, "985569859.dat",
         290236, 3463757650u},
        {"non-finite coordinates", makeNonFiniteSoup, "381983156.dat", 243872, 51146693u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir directory;
        const TriangleSoup soup = c.make();
        bvhtest::capturedStdout([&] { SerialisedBVH(&soup).rebuildWithOffsets(0, 0); });
        const std::string bytes = readWholeFile(c.cacheFileName);
        EXPECT_EQ(bytes.size(), c.size);
        // Where boxes meet NaN, the bytes follow the compiler's choice of
        // min/max instructions, which the sanitizers' instrumentation changes:
        // the sanitizer build checks that case's size only.
        if (kInstrumented && std::string(c.name) == "non-finite coordinates") continue;
        EXPECT_EQ(FW::hashBuffer(bytes.data(), int(bytes.size())), c.hash);
    }
}

}  // namespace
