/*
 * Flattens the triangle, vertex and material arrays into one shading record per triangle slot, so
 * a hit needs a single lookup by slot. Derivation rebuilds the shared table and notes the
 * published array pointers. Lookups return a record only while those pointers are unchanged, and
 * null otherwise.
 */
#include "cuda/ShadingRecords.h"

#include <cstring>
#include <vector>

#include "bvh/HugePageAllocator.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "cuda/CommonDefs.h"

using namespace device;

namespace {

// The records and the arrays they were derived from: they stand for those
// arrays only while the same ones are published.
struct DerivedRecords {
    std::vector<ShadingRecord, HugePageAllocator<ShadingRecord>> records;
    const int32_t* triIndices = nullptr;
    const int32_t* vertexIndices = nullptr;
    const float* normals = nullptr;
    const float* texCoords = nullptr;
    const int32_t* triangleMaterials = nullptr;

    // Tells a real derivation from the initial state, where null pointers equal unpublished arrays
    // and current() is true over an empty table.
    bool derivedFromArrays = false;

    bool current() const {
        return triIndices == gd_triIndices && vertexIndices == gd_vertexIndices && normals == gd_normals &&
               texCoords == gd_texCoords && triangleMaterials == gd_triangleMaterials;
    }
};

DerivedRecords derived;

// A slot whose triangle or vertices lie outside the arrays keeps no material:
// it shades as an invalid material does.
ShadingRecord recordOf(const SerialisedSceneAccelerationStructure& scene, int32_t triangle) {
    ShadingRecord record{};
    record.material = -1;
    if (triangle < 0 || size_t(triangle) >= scene.vertexIndices.size() ||
        size_t(triangle) >= scene.triangleMaterials.size())
        return record;
    const glm::ivec3 vertices = scene.vertexIndices[size_t(triangle)];
    // All three vertices are checked before any is copied, so a rejected record keeps its zeroed
    // normals and texture coordinates.
    for (int v = 0; v < 3; ++v)
        if (vertices[v] < 0 || size_t(vertices[v]) >= scene.normals.size() ||
            size_t(vertices[v]) >= scene.texCoords.size())
            return record;
    for (int v = 0; v < 3; ++v) {
        const glm::vec3& normal = scene.normals[size_t(vertices[v])];
        const glm::vec2& texCoord = scene.texCoords[size_t(vertices[v])];
        // Packed by vertex, then component: vertex 1's y normal goes to normals[4], its second
        // texture coordinate to texCoords[3].
        for (int c = 0; c < 3; ++c) record.normals[3 * v + c] = normal[c];
        for (int c = 0; c < 2; ++c) record.texCoords[2 * v + c] = texCoord[c];
    }
    record.material = scene.triangleMaterials[size_t(triangle)];
    return record;
}

}  // namespace

void deriveShadingRecords(const SerialisedSceneAccelerationStructure* scene) {
    // Drops the old records first, so an early return leaves an empty table and lookups give null.
    derived = DerivedRecords();
    // Nothing published to derive from: hits are shaded from what is published.
    if (!scene || !gd_triIndices || !gd_vertexIndices || !gd_normals || !gd_texCoords || !gd_triangleMaterials)
        return;
    // Each slot takes four entries of triIndex and the first holds the triangle: slot 2 reads
    // entry 8.
    const size_t slots = scene->triIndex.size() / 4;
    derived.records.reserve(slots);
    for (size_t slot = 0; slot < slots; ++slot) {
        int32_t triangle;
        std::memcpy(&triangle, scene->triIndex.data() + 4 * slot, 4);
        // Slots with a bad triangle still get a record, which keeps the table index equal to the
        // slot number.
        derived.records.push_back(recordOf(*scene, triangle));
    }
    derived.derivedFromArrays = true;
    keepShadingRecordsWithoutArrays();
}

bool shadingRecordsStandForThePublishedArrays() { return derived.derivedFromArrays && derived.current(); }

// Also run at the end of derivation to note the source arrays. When the arrays are withdrawn, call
// it afterwards, so that the null pointers become the ones that match.
void keepShadingRecordsWithoutArrays() {
    derived.triIndices = gd_triIndices;
    derived.vertexIndices = gd_vertexIndices;
    derived.normals = gd_normals;
    derived.texCoords = gd_texCoords;
    derived.triangleMaterials = gd_triangleMaterials;
}

const ShadingRecord* shadingRecordOf(int32_t slot) {
    // Rejects negative and too large slots as well as changed arrays, so callers must handle null.
    // The pointer lasts until the next deriveShadingRecords(), which replaces the table.
    if (!derived.current() || slot < 0 || size_t(slot) >= derived.records.size()) return nullptr;
    return &derived.records[size_t(slot)];
}
