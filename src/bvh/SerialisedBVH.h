#pragma once
// The device arrays of one triangle soup's hierarchy: node records, Woop
// triangles and triangle indices. The hierarchy is built only when no usable
// cache file exists; the cache file (named by a hash of the geometry and the
// build settings) holds the arrays without any scene offsets, which are added
// whenever the arrays are created or loaded.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bvh/BVH.h"

class TriangleSoup;

class SerialisedBVH {
public:
    // The node layout these arrays use; the ray tracer traverses this one.
    static constexpr int32_t basicLayout = 0;
    static constexpr size_t nodeRecordBytes = 64;
    static constexpr size_t woopRecordBytes = 64;
    static constexpr size_t nodeArrayAlignment = 4096;

    explicit SerialisedBVH(const TriangleSoup* soup);
    ~SerialisedBVH();
    SerialisedBVH(const SerialisedBVH&) = delete;
    SerialisedBVH& operator=(const SerialisedBVH&) = delete;

    // Loads the cache file, or builds the hierarchy (when asked) and creates the arrays.
    void init(bool buildIfMissing);
    // Moves the arrays to global slot and triangle numbers and writes the cache file.
    void rebuildWithOffsets(unsigned slotOffset, unsigned triangleOffset);

    uint32_t hash() const;
    std::string cacheFileName() const;
    // "<hash as an unsigned decimal>.dat"
    static std::string cacheFileNameFor(uint32_t hash);

    // The file content, with the offsets taken out.
    void serialise(std::ostream& out) const;
    // Reads layout and arrays as serialise wrote them; false on a short file.
    bool deSerialise(std::ifstream& in);

    void createNodeBasic(const FW::BVH& hierarchy);
    void createTriWoopBasic(const FW::BVH& hierarchy);
    void createTriIndexBasic(const FW::BVH& hierarchy);
    void woopifyTri(const FW::BVH& hierarchy, int slot);

    int slotCount() const { return int(triIndex.size() / 4); }
    int nodeRecordCount() const { return int(nodes.size() / nodeRecordBytes); }

    FW::BVH* bvh;  // owned; built only when no cache file was usable
    uint32_t slotOffset = 0;
    uint32_t triangleOffset = 0;
    int32_t layout = basicLayout;
    std::vector<unsigned char> nodes;
    std::vector<unsigned char> triWoop;
    std::vector<unsigned char> triIndex;
    glm::vec4 woop[3];

private:
    bool loadCacheFile(const std::string& name);
    // Whole or not at all (AtomicFileWriter); a failure is reported.
    void writeCacheFile(const std::string& name) const;
    void createArraysFromHierarchy();
    // Adds the deltas to every leaf's slot range and every triangle index.
    void shiftOffsets(int64_t slotDelta, int64_t triangleDelta);

    const TriangleSoup* soup;  // not owned
    bool cacheRejectionReported = false;
};

// Reads one length-prefixed array (uint32 byte count, then the bytes). False,
// with the array emptied, when the count exceeds what the stream still holds.
bool readStreamToArray(std::ifstream& in, std::vector<unsigned char>& array);

template <class T>
void append(std::vector<T>& dst, const std::vector<T>& src) {
    dst.insert(dst.end(), src.begin(), src.end());
}
