// Hierarchy cache files: read back for a small soup, checked, or rebuilt.
#include "FuzzData.h"
#include "assets/MeshVertex.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleSoup.h"

namespace {

// The static soup is built on the first call and kept, so its address and hash stay the same for
// every input of the process.
const TriangleSoup& soup() {
    static TriangleSoup made = [] {
        MeshVertex corners[12];
        const float at[12][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 1},
                                 {0, 2, 0}, {1, 2, 1}, {0, 3, 0}, {4, 4, 4}, {5, 4, 4}, {4, 5, 4}};
        for (int i = 0; i < 12; ++i) corners[i].position = glm::vec4(at[i][0], at[i][1], at[i][2], 1.0f);
        unsigned indices[12];
        // Identity indices: the twelve corners make four triangles that share none, 0-1-2 up to
        // 9-10-11.
        for (unsigned i = 0; i < 12; ++i) indices[i] = i;
        TriangleSoup soup;
        soup.addMeshData(true, corners, 12, indices, 4, glm::mat4(1.0f));
        return soup;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::enterWorkDir();
    fuzzing::silence();
    // The name follows from the soup's hash, so each input overwrites one file. It is written
    // before the SerialisedBVH exists, which then finds these bytes under the name it expects.
    static const std::string name = SerialisedBVH::cacheFileNameFor(soup().hash());
    fuzzing::writeInput(name, data, size);
    SerialisedBVH serialised(&soup());
    serialised.rebuildWithOffsets(0, 0);
    return 0;
}
