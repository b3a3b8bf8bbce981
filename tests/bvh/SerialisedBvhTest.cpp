/*
 * Turns hierarchies into three byte arrays (node records, Woop rows and triangle indices) and
 * checks them word by word, then checks how the arrays go out to a cache file and come back. The
 * first tests hand small trees to the create calls; the later ones put file images on disk and
 * watch what the constructor does with them. A null bvh->root after construction means the arrays
 * came from the file, a set one that the hierarchy was built. rebuildWithOffsets then shifts the
 * arrays to the object's place in the scene and leaves a file for the next run. File names are
 * relative, so tests depend on the current directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "BvhTestScenes.h"
#include "support/TempWorkDir.h"
#include "bvh/BvhNodeRecord.h"
#include "bvh/SerialisedBVH.h"

namespace {

namespace fs = std::filesystem;
using bvhtest::addTriangle;

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A record written out word by word, as the device reads it.
std::vector<uint32_t> recordWords(const std::vector<float>& boxWords, int32_t c0, int32_t c1) {
    // Twelve box floats, two links and two zero words make the 16 words of a 64-byte record. The
    // box order is min x, max x, min y, max y of child [0], the same four of child [1], then min
    // z, max z of child [0] and of child [1].
    std::vector<uint32_t> words;
    for (float f : boxWords) words.push_back(bitsOf(f));
    words.push_back(uint32_t(c0));
    words.push_back(uint32_t(c1));
    words.push_back(0);
    words.push_back(0);
    return words;
}

// The second argument counts records, so record 2 starts at byte 128. The whole record has to lie
// inside the array, as the copy does not check it.
std::vector<uint32_t> wordsAt(const std::vector<unsigned char>& bytes, size_t record) {
    std::vector<uint32_t> words(16);
    std::memcpy(words.data(), bytes.data() + record * 64, 64);
    return words;
}

// Here the index counts 4-byte words, not records: word 13 of node record 1 is index 16 + 13 = 29,
// at byte 116.
int32_t intAt(const std::vector<unsigned char>& bytes, size_t index) {
    int32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

// The tests that use this soup give their node boxes by hand, so its shapes do not show up in the
// expected records. What counts is that 0, 1 and 2 are valid triangle indices.
TriangleSoup threeTriangles() {
    TriangleSoup soup;
    addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    addTriangle(soup, {5, 0, 0}, {6, 0, 0}, {5, 1, 0});
    addTriangle(soup, {0, 5, 0}, {1, 5, 0}, {0, 6, 1});
    return soup;
}

// A hierarchy put together by hand: root over two leaves.
std::unique_ptr<FW::BVH> twoLeafHierarchy(const TriangleSoup& soup, const FW::AABB& box0, int lo0, int hi0,
                                          const FW::AABB& box1, int lo1, int hi1, std::vector<int> indices) {
    // build() is not called, so the tree is just what is put in here. The first box and range
    // become child [0], the second child [1]. Callers give child [1] the lower slots, such as 1..3
    // for child [0] and 0..1 for child [1], which is also the order the builder produces.
    auto bvh = std::make_unique<FW::BVH>(&soup, FW::Platform());
    FW::AABB all = box0 + box1;
    bvh->root = new FW::InnerNode(all, new FW::LeafNode(box0, lo0, hi0), new FW::LeafNode(box1, lo1, hi1));
    bvh->triangleIndices = std::move(indices);
    return bvh;
}

// Several tests use the same soup and so the same cache file name. Without a directory per test, a
// file written by one would be loaded by another that expects a build.
class SerialisedBvhTest : public ::testing::Test {
protected:
    TempWorkDir workDir;  // cache files land here
};

// ---- the three arrays -------------------------------------------------------

TEST_F(SerialisedBvhTest, ThreeNodeHierarchyGivesThreeRecordsInOnePage) {
    const TriangleSoup soup = threeTriangles();
    SerialisedBVH serialised(&soup);
    const FW::AABB a({1, 2, 3}, {4, 5, 6}), b({-1, -2, -3}, {7, 8, 9});
    auto hierarchy = twoLeafHierarchy(soup, a, 1, 3, b, 0, 1, {2, 0, 1});
    serialised.createNodeBasic(*hierarchy);

    // Three records take only 192 bytes; the array is filled up with zeros to a page of 4096.
    ASSERT_EQ(serialised.nodes.size(), 4096u);
    // The root holds both children's boxes. A link to a leaf is the complement of its record
    // number, so the leaves in records 1 and 2 appear as ~1 = -2 and ~2 = -3, and the sign tells
    // leaf from inner node.
    EXPECT_EQ(wordsAt(serialised.nodes, 0), recordWords({1, 4, 2, 5, -1, 7, -2, 8, 3, 6, -3, 9}, -2, -3));
    // A leaf has no children: its own box fills both box places, and words 12 and 13 hold its slot
    // range, here [1, 3), with no complement taken.
    EXPECT_EQ(wordsAt(serialised.nodes, 1), recordWords({1, 4, 2, 5, 1, 4, 2, 5, 3, 6, 3, 6}, 1, 3));
    EXPECT_EQ(wordsAt(serialised.nodes, 2), recordWords({-1, 7, -2, 8, -1, 7, -2, 8, -3, 9, -3, 9}, 0, 1));
    for (size_t byte = 3 * 64; byte < serialised.nodes.size(); ++byte)
        ASSERT_EQ(serialised.nodes[byte], 0) << "byte " << byte;
}

TEST_F(SerialisedBvhTest, OffsetsMoveLeafRangesAndTriangleIndices) {
    const TriangleSoup soup = threeTriangles();
    SerialisedBVH serialised(&soup);
    const FW::AABB box({0, 0, 0}, {1, 1, 1});
    auto hierarchy = twoLeafHierarchy(soup, box, 4, 7, box, 0, 4, {0, 1, 2, 0, 1, 2, 2});
    // The create calls read both offsets, so these have to be set first. The slot offset goes into
    // leaf ranges, the triangle offset into the index array; neither changes how many entries
    // there are.
    serialised.slotOffset = 100;
    serialised.triangleOffset = 40;
    serialised.createNodeBasic(*hierarchy);
    serialised.createTriIndexBasic(*hierarchy);

    // Child [0] is record 1 with the range [4, 7), which becomes [104, 107). Child [1] in record 2
    // goes from [0, 4) to [100, 104).
    EXPECT_EQ(intAt(serialised.nodes, 16 + 12), 104);
    EXPECT_EQ(intAt(serialised.nodes, 16 + 13), 107);
    EXPECT_EQ(intAt(serialised.nodes, 32 + 12), 100);
    EXPECT_EQ(intAt(serialised.nodes, 32 + 13), 104);
    ASSERT_EQ(serialised.triIndex.size(), 7u * 4);
    EXPECT_EQ(intAt(serialised.triIndex, 0), 40);
    // Slot 6 lists triangle 2, and 2 + 40 = 42.
    EXPECT_EQ(intAt(serialised.triIndex, 6), 42);
}

TEST_F(SerialisedBvhTest, WoopAndIndexArraysHoldOneRecordPerSlot) {
    TriangleSoup soup = bvhtest::makeRandomSoup(1, 10, 0.5f, 5.0f);
    SerialisedBVH serialised(&soup);
    const FW::AABB box({0, 0, 0}, {5, 5, 5});
    auto hierarchy = twoLeafHierarchy(soup, box, 5, 12, box, 0, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1});
    serialised.createTriWoopBasic(*hierarchy);
    serialised.createTriIndexBasic(*hierarchy);
    // The sizes follow the slots, not the triangles: triangles 0 and 1 are listed twice, so there
    // are 12 slots, giving 12 x 64 = 768 bytes of Woop data and 12 x 4 = 48 bytes of indices.
    EXPECT_EQ(serialised.triWoop.size(), 768u);
    EXPECT_EQ(serialised.triIndex.size(), 48u);
    // The last 16 bytes of every record are zero.
    for (size_t slot = 0; slot < 12; ++slot)
        for (size_t byte = 48; byte < 64; ++byte) ASSERT_EQ(serialised.triWoop[slot * 64 + byte], 0);
}

TEST_F(SerialisedBvhTest, WoopRowsGiveTheWeightsOfTheFirstTwoVerticesAndTheHeight) {
    TriangleSoup soup;
    addTriangle(soup, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
    addTriangle(soup, {2, 1, 3}, {-1, 4, 0.5f}, {0.5f, -2, 1});
    SerialisedBVH serialised(&soup);
    // No root is set, as the rows depend on the triangle index list and the soup alone.
    FW::BVH hierarchy(&soup, FW::Platform());
    hierarchy.triangleIndices = {0, 1};

    // The result lands in the woop member, which the next call overwrites, so each triangle is
    // checked before the following one is computed.
    serialised.woopifyTri(hierarchy, 0);
    EXPECT_EQ(serialised.woop[0], glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(serialised.woop[1], glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(serialised.woop[2], glm::vec4(0, 1, 0, 0));

    // General triangle: p0 -> (a, b) = (1, 0), p1 -> (0, 1), p2 -> (0, 0), all at height 0.
    serialised.woopifyTri(hierarchy, 1);
    const glm::vec3 p[3] = {{2, 1, 3}, {-1, 4, 0.5f}, {0.5f, -2, 1}};
    const glm::vec2 expected[3] = {{1, 0}, {0, 1}, {0, 0}};
    for (int k = 0; k < 3; ++k) {
        const glm::vec4 q(p[k], 1.0f);
        EXPECT_NEAR(glm::dot(serialised.woop[1], q), expected[k].x, 1e-5f);
        EXPECT_NEAR(glm::dot(serialised.woop[2], q), expected[k].y, 1e-5f);
        // Rows 1 and 2 are dotted with (p, 1), but the w of row 0 is subtracted: it holds the
        // plane's offset with the opposite sign. Adding it here would give twice the offset
        // instead of zero for planes away from the origin.
        EXPECT_NEAR(glm::dot(glm::vec3(serialised.woop[0]), p[k]) - serialised.woop[0].w, 0.0f, 1e-5f);
    }
}

TEST_F(SerialisedBvhTest, ALeafRootIsWrappedInAnInnerRecord) {
    TriangleSoup soup;
    addTriangle(soup, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    SerialisedBVH serialised(&soup);
    ASSERT_TRUE(serialised.bvh->root->isLeaf());
    // A walk treats record 0 as an inner node. If the lone leaf were written there, its slot range
    // would be read as two child links.
    serialised.rebuildWithOffsets(30, 0);

    // The triangle lies in the plane z = 0, so the last four words, the z ranges, are zero.
    const std::vector<float> box = {0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0};
    // Both links of the wrapper lead to leaves: record 1 has the triangle's slot range [30, 31),
    // and record 2 has the empty range [31, 31), so that the second child adds nothing to the
    // walk.
    EXPECT_EQ(wordsAt(serialised.nodes, 0), recordWords(box, ~1, ~2));
    EXPECT_EQ(wordsAt(serialised.nodes, 1), recordWords(box, 30, 31));
    EXPECT_EQ(wordsAt(serialised.nodes, 2), recordWords(box, 31, 31));

    // The walk starting at record 0 as an inner node finds the triangle
    // (slot 30 once the scene's arrays are concatenated).
    std::vector<unsigned char> woopAtGlobalSlots(30 * 64 + serialised.triWoop.size(), 0);
    // Leaf ranges count slots of the whole scene, while triWoop starts at this object's first
    // slot. Putting the records at byte 30 x 64 = 1920 makes the two agree.
    std::copy(serialised.triWoop.begin(), serialised.triWoop.end(), woopAtGlobalSlots.begin() + 30 * 64);
    // The ray starts at height 1 and goes straight down onto (0.25, 0.25, 0), inside the triangle
    // since 0.25 + 0.25 < 1, so it hits at t = 1.
    const auto ray = BvhTraversal::makeObjectRay(glm::mat4(1.0f), {0.25f, 0.25f, 1.0f}, {0, 0, -1});
    const BvhTraversal::Hit hit = bvhtest::traceHierarchy(serialised.nodes, 0, woopAtGlobalSlots, ray);
    EXPECT_EQ(hit.slot, 30);
    EXPECT_NEAR(hit.t, 1.0f, 1e-6f);
}

TEST_F(SerialisedBvhTest, AnEmptySoupStillGivesAWalkableHierarchy) {
    TriangleSoup empty;
    SerialisedBVH serialised(&empty);
    serialised.rebuildWithOffsets(0, 0);
    // There are node records although there is no triangle: the walk needs a record 0 to start
    // from. The leaves it reaches are empty, and slot -1 is the answer for no hit.
    EXPECT_EQ(serialised.nodes.size(), 4096u);
    EXPECT_TRUE(serialised.triWoop.empty());
    const BvhTraversal::Hit hit = bvhtest::traceSerialised(serialised, {0, 0, 5}, {0, 0, -1});
    EXPECT_EQ(hit.slot, -1);
}

TEST_F(SerialisedBvhTest, TheDeepestHierarchyTheBuilderMakesFitsTheTraversalStack) {
    // Triangles in the planes x = 0 .. 64 and a chain of 64 inner levels whose
    // child [1] holds every plane beyond: a ray coming from +x enters child [1]
    // first at every level and defers the leaf of child [0], so the last leaf
    // is reached with 64 deferred entries above the sentinel.
    const int levels = FW::BVH::maxDepth;
    TriangleSoup soup;
    for (int k = 0; k <= levels; ++k) addTriangle(soup, {float(k), 0, 0}, {float(k), 2, 0}, {float(k), 0, 2});
    auto plane = [](int first, int last) { return FW::AABB({float(first), 0, 0}, {float(last), 2, 2}); };
    FW::BVH hierarchy(&soup, FW::Platform());
    // The chain is made from the far end, because every inner node needs its finished child [1].
    // Slot k lists triangle k, which lies in the plane x = k, so a hit's slot tells which plane
    // was reached.
    FW::BVHNode* rest = new FW::LeafNode(plane(levels, levels), levels, levels + 1);
    for (int level = levels - 1; level >= 0; --level)
        rest =
            new FW::InnerNode(plane(level, levels), new FW::LeafNode(plane(level, level), level, level + 1), rest);
    hierarchy.root = rest;
    for (int k = 0; k <= levels; ++k) hierarchy.triangleIndices.push_back(k);
    ASSERT_EQ(bvhtest::maxLeafDepth(hierarchy.root), FW::BVH::maxDepth);

    SerialisedBVH serialised(&soup);
    serialised.createNodeBasic(hierarchy);
    serialised.createTriWoopBasic(hierarchy);
    serialised.createTriIndexBasic(hierarchy);
    BvhTraversal::Counters counters;
    const auto ray = BvhTraversal::makeObjectRay(glm::mat4(1.0f), {100, 0.25f, 0.25f}, {-1, 0, 0});
    const BvhTraversal::Hit hit =
        bvhtest::traceHierarchy(serialised.nodes, 0, serialised.triWoop, ray, BvhTraversal::Hit(), &counters);
    EXPECT_EQ(hit.slot, levels);
    // The ray starts at x = 100 and the first plane on its way is x = 64, so t = 36. The nearer
    // planes of child [0] are deferred on the way down but cannot give a smaller t.
    EXPECT_FLOAT_EQ(hit.t, 100.0f - float(levels));
    EXPECT_EQ(counters.maxStackEntries, FW::BVH::maxDepth + 1);
    EXPECT_LE(counters.maxStackEntries, BvhTraversal::stackSize);

    // As a cache file the same hierarchy is accepted: it is not too deep.
    std::ofstream out(serialised.cacheFileName(), std::ios::binary);
    serialised.serialise(out);
    // The stream has to be closed before the next object is constructed, or the last bytes might
    // still sit in its buffer and the file would look truncated.
    out.close();
    testing::internal::CaptureStderr();
    SerialisedBVH loaded(&soup);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A null root along with a silent stderr shows that the file was taken, not rejected and
    // quietly rebuilt.
    EXPECT_EQ(loaded.bvh->root, nullptr);
    EXPECT_EQ(loaded.nodes, serialised.nodes);
}

// ---- the cache file ---------------------------------------------------------

TEST_F(SerialisedBvhTest, CacheFilesAreNamedByTheHashInDecimal) {
    // The largest 32-bit hash shows that the name is made from an unsigned number; a signed
    // conversion would give "-1.dat".
    EXPECT_EQ(SerialisedBVH::cacheFileNameFor(4294967295u), "4294967295.dat");
    EXPECT_EQ(SerialisedBVH::cacheFileNameFor(7u), "7.dat");
    EXPECT_EQ(SerialisedBVH::cacheFileNameFor(0u), "0.dat");

    const TriangleSoup soup = bvhtest::makeHall();
    SerialisedBVH serialised(&soup);
    // The file is written by this call and not by the constructor. Other tests rely on that when
    // they construct an object just to ask for the file name.
    serialised.rebuildWithOffsets(0, 0);
    EXPECT_TRUE(fs::exists(SerialisedBVH::cacheFileNameFor(serialised.hash())));

    TriangleSoup moved = soup;
    // Texture coordinates count towards the hash too, so a soup that differs in a single one gets
    // a file of its own.
    moved.texCoords[7].x += 1.0f;
    EXPECT_NE(SerialisedBVH(&moved).hash(), serialised.hash());
}

// Copies of the arrays that outlive the object they came from, so that separate runs can be
// compared byte for byte.
struct Arrays {
    std::vector<unsigned char> nodes, triWoop, triIndex;
    bool operator==(const Arrays& o) const {
        return nodes == o.nodes && triWoop == o.triWoop && triIndex == o.triIndex;
    }
};

Arrays arraysOf(const SerialisedBVH& s) { return {s.nodes, s.triWoop, s.triIndex}; }

// The arrays a run without any cache file makes for the soup at these offsets.
Arrays coldArrays(const TriangleSoup& soup, unsigned slotOffset, unsigned triangleOffset) {
    // While this object lives, the run takes place in a directory without cache files and has to
    // build. The caller's directory must be current again after the return, as callers go on to
    // load files they wrote there before.
    TempWorkDir elsewhere;
    Arrays result;
    bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        serialised.rebuildWithOffsets(slotOffset, triangleOffset);
        result = arraysOf(serialised);
    });
    return result;
}

TEST_F(SerialisedBvhTest, ASecondRunLoadsTheFileAndBuildsNothing) {
    const TriangleSoup soup = bvhtest::makeHall();
    Arrays first;
    const std::string firstRun = bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        serialised.rebuildWithOffsets(0, 0);
        first = arraysOf(serialised);
    });
    // The builder's first line of output serves as the sign that a build took place; the second
    // run must print nothing at all.
    EXPECT_NE(firstRun.find("BVH builder: "), std::string::npos);

    const std::string secondRun = bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        EXPECT_EQ(serialised.bvh->root, nullptr);
        serialised.rebuildWithOffsets(0, 0);
        EXPECT_TRUE(arraysOf(serialised) == first);
    });
    EXPECT_EQ(secondRun, "");

    // A temporary file left over from writing would show up here by its extension.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().extension(), ".dat") << "left behind: " << entry.path();
}

TEST_F(SerialisedBvhTest, CachedArraysTakeTheOffsetsOfTheRunThatLoadsThem) {
    // Written while the object stood at (10, 20) in the scene, loaded when it
    // stands at (500, 300): the arrays must be those of a fresh build there.
    const TriangleSoup soup = bvhtest::makeHall();
    bvhtest::capturedStdout([&] {
        SerialisedBVH writer(&soup);
        writer.rebuildWithOffsets(10, 20);
    });
    SerialisedBVH loaded(&soup);
    ASSERT_EQ(loaded.bvh->root, nullptr);
    loaded.rebuildWithOffsets(500, 300);
    EXPECT_TRUE(arraysOf(loaded) == coldArrays(soup, 500, 300));

    // The file holds the arrays as they are at offset zero.
    SerialisedBVH again(&soup);
    // No rebuildWithOffsets call comes first, so these arrays are as the constructor read them.
    // The writer's 10 and 20 must not have reached the file, or a later run would add its own
    // offsets on top.
    EXPECT_TRUE(arraysOf(again) == coldArrays(soup, 0, 0));
}

// ---- rejected cache files ---------------------------------------------------

// A cache file written by the test itself, field by field.
struct CacheFile {
    // Zero is the layout number that gets accepted; one of the variants below sets it to 1 and is
    // rejected.
    int32_t layout = 0;
    std::vector<unsigned char> nodes, triWoop, triIndex;

    // The image is the 4-byte layout, then for each array its length in bytes and its contents, in
    // the order nodes, triWoop, triIndex. With one page of nodes their length is at byte 4, their
    // data at byte 8 and the length of triWoop at byte 4104.
    std::string bytes() const {
        std::string out(reinterpret_cast<const char*>(&layout), 4);
        for (const auto* array : {&nodes, &triWoop, &triIndex}) {
            const uint32_t size = uint32_t(array->size());
            out.append(reinterpret_cast<const char*>(&size), 4);
            out.append(reinterpret_cast<const char*>(array->data()), array->size());
        }
        return out;
    }
    // Changes one 4-byte word in place; the array must already be long enough, as it is not grown.
    void setInt(std::vector<unsigned char>& array, size_t index, int32_t value) {
        std::memcpy(array.data() + index * 4, &value, 4);
    }
    int32_t getInt(const std::vector<unsigned char>& array, size_t index) const {
        int32_t value;
        std::memcpy(&value, array.data() + index * 4, 4);
        return value;
    }
};

// Truncation matters because a good file from the previous round is replaced by images that may be
// shorter. The stream closes on return, so the constructor that follows sees every byte.
void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A chain of inner records deeper than the builder ever makes, with empty leaves.
CacheFile tooDeepHierarchy(int innerDepth) {
    CacheFile file;
    // Inner records come first, 0 to n - 1, then n + 1 leaves. For a depth of 70 that is 141
    // records or 9024 bytes, rounded up to three pages, 12288 bytes.
    const int records = 2 * innerDepth + 1;
    file.nodes.assign((size_t(records) * 64 + 4095) / 4096 * 4096, 0);
    for (int i = 0; i < innerDepth; ++i) {
        // Child [0] goes on to the next inner record, and the last one takes the final leaf 2n;
        // child [1] is leaf n + i. Each record thus has one parent and all links are in range,
        // which leaves depth as the reason to reject the file. The zero-filled leaves have the
        // empty range [0, 0), in line with the empty Woop and index arrays.
        const int32_t next = i + 1 < innerDepth ? i + 1 : ~(2 * innerDepth);
        file.setInt(file.nodes, size_t(i) * 16 + 12, next);
        file.setInt(file.nodes, size_t(i) * 16 + 13, ~(innerDepth + i));
    }
    return file;
}

TEST_F(SerialisedBvhTest, BadCacheFilesAreIgnoredWithOneMessageAndRebuilt) {
    const TriangleSoup soup = bvhtest::makeRandomSoup(11, 300, 0.6f, 10.0f);
    const Arrays cold = coldArrays(soup, 0, 0);
    CacheFile valid;
    valid.nodes = cold.nodes;
    valid.triWoop = cold.triWoop;
    valid.triIndex = cold.triIndex;
    const std::string good = valid.bytes();
    // Some leaf record: follow child [1] links down from the root.
    int32_t link = valid.getInt(valid.nodes, 13);
    while (link >= 0) link = valid.getInt(valid.nodes, size_t(link) * 16 + 13);
    const size_t leaf = size_t(~link);
    const int32_t slots = int32_t(valid.triIndex.size() / 4);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The cuts fall before and inside the layout word, right after it, right after the first
    // length, inside the node data, halfway and one byte before the end.
    for (size_t length :
         {size_t(0), size_t(3), size_t(4), size_t(8), size_t(100), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", good.substr(0, length)});
    cases.push_back({"a trailing byte", good + "x"});
    // Each variant starts from a fresh copy of the valid file, so a rejection can only come from
    // the one change made.
    auto variant = [&](const char* what, auto change) {
        CacheFile file = valid;
        change(file);
        cases.push_back({what, file.bytes()});
    };
    variant("another layout", [](CacheFile& f) { f.layout = 1; });
    variant("no node records", [](CacheFile& f) { f.nodes.clear(); });
    variant("a node array of partial records", [](CacheFile& f) { f.nodes.resize(f.nodes.size() + 32); });
    variant("a missing Woop record", [](CacheFile& f) { f.triWoop.resize(f.triWoop.size() - 64); });
    variant("a Woop array of partial records", [](CacheFile& f) { f.triWoop.resize(f.triWoop.size() + 4); });
    variant("a missing index", [](CacheFile& f) { f.triIndex.resize(f.triIndex.size() - 4); });
    // Links count from 0, so the number of records is itself the first link out of range.
    variant("a child past the node array",
            [](CacheFile& f) { f.setInt(f.nodes, 13, int32_t(f.nodes.size() / 64)); });
    variant("a leaf child past the node array",
            [](CacheFile& f) { f.setInt(f.nodes, 13, ~int32_t(f.nodes.size() / 64 + 3)); });
    // A link back to record 0 closes a loop, which a walk without this check could follow for
    // ever.
    variant("a child pointing at the root", [](CacheFile& f) { f.setInt(f.nodes, 12, 0); });
    // Both links now name the same record. All of them are in range, so it takes a count of
    // parents to notice.
    variant("a record with two parents", [](CacheFile& f) { f.setInt(f.nodes, 12, f.getInt(f.nodes, 13)); });
    variant("a leaf range past the slots", [&](CacheFile& f) { f.setInt(f.nodes, leaf * 16 + 13, slots + 1); });
    variant("an inverted leaf range",
            [&](CacheFile& f) { f.setInt(f.nodes, leaf * 16 + 12, f.getInt(f.nodes, leaf * 16 + 13) + 1); });
    variant("a negative leaf range", [&](CacheFile& f) { f.setInt(f.nodes, leaf * 16 + 12, -5); });
    variant("a triangle index past the soup",
            [&](CacheFile& f) { f.setInt(f.triIndex, 3, soup.triangleCount()); });
    variant("a negative triangle index", [&](CacheFile& f) { f.setInt(f.triIndex, 0, -1); });
    // Every index is still non-negative, but those of the soup's last 40 triangles now reach
    // triangleCount() or beyond.
    variant("stale: written with scene offsets inside", [&](CacheFile& f) {
        for (size_t i = 0; i < f.triIndex.size() / 4; ++i) f.setInt(f.triIndex, i, f.getInt(f.triIndex, i) + 40);
    });
    variant("a hierarchy deeper than the traversal stack",
            [&](CacheFile& f) { f = tooDeepHierarchy(FW::BVH::maxDepth + 6); });
    {
        std::string huge = good;
        const uint32_t size = 0xFFFFFFF0u;
        // Bytes 4 to 7 hold the node array's length, which now claims almost 4 GiB. It has to be
        // turned down with the usual message, before anything tries to read that much.
        std::memcpy(&huge[4], &size, 4);
        cases.push_back({"a huge length", huge});
    }

    // The name depends on the soup's hash, so one object can supply it for all rounds.
    SerialisedBVH probe(&soup);
    const std::string name = probe.cacheFileName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(name, c.bytes);
        testing::internal::CaptureStderr();
        const std::string printed = bvhtest::capturedStdout([&] {
            SerialisedBVH serialised(&soup);
            EXPECT_NE(serialised.bvh->root, nullptr) << "the hierarchy must be built";
            serialised.rebuildWithOffsets(0, 0);
            EXPECT_TRUE(arraysOf(serialised) == cold);
        });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("BVH builder: "), std::string::npos);
        // rfind with position 0 looks for the text at the very start, so the message must begin
        // with this prefix.
        EXPECT_EQ(errors.rfind("SerialisedBVH::init(): ignoring the cache file \"" + name + "\": ", 0), 0u)
            << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        // The rebuilt run replaced the bad file with a good one.
        EXPECT_EQ(readWholeFile(name), good);
    }
}

// The counterpart to the rejected files: a loader that turned down everything would pass that test
// but not this one.
TEST_F(SerialisedBvhTest, AValidFileIsAcceptedWithoutAnyMessage) {
    const TriangleSoup soup = bvhtest::makeRandomSoup(11, 300, 0.6f, 10.0f);
    const Arrays cold = coldArrays(soup, 0, 0);
    CacheFile valid;
    valid.nodes = cold.nodes;
    valid.triWoop = cold.triWoop;
    valid.triIndex = cold.triIndex;
    writeFile(SerialisedBVH(&soup).cacheFileName(), valid.bytes());

    testing::internal::CaptureStderr();
    const std::string printed = bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        EXPECT_EQ(serialised.bvh->root, nullptr);
        EXPECT_TRUE(arraysOf(serialised) == cold);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(printed, "");
}

TEST_F(SerialisedBvhTest, ACacheFileThatCannotBeWrittenIsSkippedWithOneMessage) {
    // A directory stands where the file should go: reading it is rejected
    // (at most one line), writing fails with one line naming the file, and no
    // temporary file is left behind.
    const TriangleSoup soup = bvhtest::makeRandomSoup(5, 100, 0.6f, 10.0f);
    const Arrays cold = coldArrays(soup, 7, 9);
    // The name has to be free at this point, which holds because constructing the object writes
    // nothing.
    const std::string name = SerialisedBVH(&soup).cacheFileName();
    fs::create_directory(name);
    testing::internal::CaptureStderr();
    bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        // A failing ASSERT leaves just the lambda; the checks after it still run.
        ASSERT_NE(serialised.bvh->root, nullptr);
        serialised.rebuildWithOffsets(7, 9);
        EXPECT_TRUE(arraysOf(serialised) == cold);
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string writeFailure =
        "SerialisedBVH::writeCacheFile: cannot write the cache file \"" + name + "\": ";
    EXPECT_NE(errors.find(writeFailure), std::string::npos) << errors;
    // One line may come from reading the directory as a file and one from the failed write.
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
