/*
 * Pins the byte hash to fixed values, then checks that it depends on the bytes alone and not on
 * their address. The soup and platform tests build on that: each starts from a reference hash,
 * changes one input at a time and expects a different result, after checking that equal inputs
 * hash alike. The last test is separate and checks how a platform rounds its costs up to batches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bvh/Hash.h"
#include "bvh/Platform.h"
#include "bvh/TriangleSoup.h"

namespace {

// Expected values worked out from the mix definition (three words starting at
// 0x9e3779b9, 12-byte blocks, a little-endian tail, c += tail length).
struct KnownHash {
    // Measured with strlen, so an entry cannot contain a zero byte.
    const char* bytes;
    uint32_t hash;
};

// The lengths are 0, 1, 3, 4, 7, 12, 13 and 19, the last being one block and a seven-byte tail.
const KnownHash knownHashes[] = {
    {"", 0xad9a0439u},
    {"a", 0x543af372u},
    {"abc", 0x514b3952u},
    {"abcd", 0x08c98e37u},
    {"Default", 0xef7a9070u},
    {"abcdefghijkl", 0x1f9d96b8u},   // one whole block, empty tail
    {"abcdefghijklm", 0x1f2f5851u},  // one block and a one-byte tail
    {"The quick brown fox", 0x0f959759u},
};

TEST(Hash, KnownByteStringsHashToTheirWorkedOutValues) {
    for (const KnownHash& known : knownHashes) {
        SCOPED_TRACE(known.bytes);
        EXPECT_EQ(FW::hashBuffer(known.bytes, int(std::strlen(known.bytes))), known.hash);
    }
}

// With no bytes to add, one mix of the three start words is the whole hash and its third word the
// result. The null and odd addresses show that the pointer plays no part.
TEST(Hash, EmptyRangeIsTheMixOfTheStartWordsWhateverThePointer) {
    uint32_t a = FW::hashGoldenRatio, b = FW::hashGoldenRatio, c = FW::hashGoldenRatio;
    FW::jenkinsMix(a, b, c);
    const char bytes[8] = {};
    EXPECT_EQ(FW::hashBuffer(nullptr, 0), c);
    EXPECT_EQ(FW::hashBuffer(bytes + 1, 0), c);
    EXPECT_EQ(FW::hashBuffer(bytes + 3, 0), c);
}

TEST(Hash, AlignedAndUnalignedCopiesOfTheSameBytesAgree) {
    // Sizes cover whole blocks and every tail length.
    alignas(16) unsigned char storage[64 + 8];
    for (int size = 0; size <= 40; ++size) {
        // The spare byte keeps data() non-null at size 0, as memcpy requires even when it copies
        // nothing.
        std::vector<unsigned char> bytes(size_t(size) + 1);
        for (int i = 0; i < size; ++i) bytes[size_t(i)] = static_cast<unsigned char>(i * 37 + 11);
        std::memcpy(storage, bytes.data(), size_t(size));
        const uint32_t aligned = FW::hashBuffer(storage, size);
        // Shifts 1 to 3 are the possible misalignments of a four-byte word. The aligned hash is
        // taken first because these copies overwrite the same storage.
        for (int shift = 1; shift < 4; ++shift) {
            std::memcpy(storage + shift, bytes.data(), size_t(size));
            EXPECT_EQ(FW::hashBuffer(storage + shift, size), aligned) << "size " << size << " shift " << shift;
        }
        // The aligned variant is tried on whole words only. The bytes are copied again since the
        // shifted copies have spoilt the start of the storage.
        if (size % 4 == 0) {
            std::memcpy(storage, bytes.data(), size_t(size));
            EXPECT_EQ(FW::hashBufferAlign(storage, size), aligned) << "size " << size;
        }
    }
}

TriangleSoup twoTriangleSoup() {
    TriangleSoup soup;
    soup.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    soup.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    soup.texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    soup.vertexIndices = {{0, 1, 2}, {1, 3, 2}};
    soup.triangleMaterials = {0, 0};
    return soup;
}

TEST(Hash, SoupHashChangesWithAnyArrayAndIsZeroWithoutTriangles) {
    const TriangleSoup original = twoTriangleSoup();
    const uint32_t reference = original.hash();
    EXPECT_NE(reference, 0u);
    // A second soup, built separately, must hash the same: contents count, addresses do not.
    EXPECT_EQ(twoTriangleSoup().hash(), reference);

    struct Change {
        const char* what;
        void (*apply)(TriangleSoup&);
    };
    // Each entry alters one element of a fresh soup. The index change turns {1, 3, 2} into {1, 2,
    // 3}, the same corners in another order, so the winding has to count too.
    const Change changes[] = {
        {"one texture coordinate", [](TriangleSoup& s) { s.texCoords[3].y = 0.5f; }},
        {"one position", [](TriangleSoup& s) { s.positions[1].x = 2.0f; }},
        {"one normal", [](TriangleSoup& s) { s.normals[0].z = -1.0f; }},
        {"one material", [](TriangleSoup& s) { s.triangleMaterials[1] = 3; }},
        {"one index", [](TriangleSoup& s) { s.vertexIndices[1] = glm::ivec3(1, 2, 3); }},
    };
    for (const Change& change : changes) {
        TriangleSoup soup = twoTriangleSoup();
        change.apply(soup);
        EXPECT_NE(soup.hash(), reference) << change.what;
    }

    // The vertex arrays stay filled: having no triangles is enough for a hash of 0.
    TriangleSoup noTriangles = twoTriangleSoup();
    noTriangles.vertexIndices.clear();
    noTriangles.triangleMaterials.clear();
    EXPECT_EQ(noTriangles.hash(), 0u);
}

TEST(Hash, PlatformHashFollowsEverySetting) {
    const FW::Platform reference;
    struct Variant {
        const char* what;
        FW::Platform platform;
    };
    const Variant variants[] = {
        {"name", FW::Platform("Other", 1, 1, 1, 1, 1, 0x7ffffff)},
        {"node cost", FW::Platform("Default", 1.5f, 1, 1, 1, 1, 0x7ffffff)},
        {"triangle cost", FW::Platform("Default", 1, 2, 1, 1, 1, 0x7ffffff)},
        {"triangle batch", FW::Platform("Default", 1, 1, 4, 1, 1, 0x7ffffff)},
        {"node batch", FW::Platform("Default", 1, 1, 1, 2, 1, 0x7ffffff)},
        {"min leaf", FW::Platform("Default", 1, 1, 1, 1, 2, 0x7ffffff)},
        {"max leaf", FW::Platform("Default", 1, 1, 1, 1, 1, 8)},
    };
    // Proves that the spelled-out arguments equal the defaults. Without this, a variant could
    // differ from the reference in more than the setting it names.
    EXPECT_EQ(FW::Platform("Default", 1, 1, 1, 1, 1, 0x7ffffff).computeHash(), reference.computeHash());
    for (const Variant& variant : variants)
        EXPECT_NE(variant.platform.computeHash(), reference.computeHash()) << variant.what;
}

// Triangles come in batches of 4 and nodes in batches of 2. The values are exact in binary, so
// plain equality holds.
TEST(Platform, CostsRoundUpToWholeBatches) {
    const FW::Platform batched("Batched", 2.0f, 0.5f, 4, 2, 1, 16);
    EXPECT_EQ(batched.triangleCost(0), 0.0f);
    EXPECT_EQ(batched.triangleCost(1), 2.0f);  // 4 x 0.5
    EXPECT_EQ(batched.triangleCost(5), 4.0f);  // 8 x 0.5
    EXPECT_EQ(batched.nodeCost(3), 8.0f);      // 4 x 2
    // Two nodes fill one batch, 2 x 2 = 4, and four triangles fill one, 4 x 0.5 = 2.
    EXPECT_EQ(batched.cost(2, 4), 4.0f + 2.0f);
}

}  // namespace
