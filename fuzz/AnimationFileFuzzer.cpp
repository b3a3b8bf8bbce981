// Animation files through the importer: the keys of the first channel, or a reason.
#include <cmath>

#include "FuzzData.h"
#include "scene/Object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::enterWorkDir();
    fuzzing::silence();
    fuzzing::writeInput("../data/models/fuzzAnim.dae", data, size);
    Object object(MeshType::None);
    object.readAnimFromFile("fuzzAnim.dae");
    if (object.animated) {
        for (float t : {0.0f, 0.5f, 1.0f, 10.0f, 1000.0f}) {
            object.update(t);
            const glm::mat4 m = object.modelMatrix();
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    if (!std::isfinite(m[c][r])) __builtin_trap();  // a pose nowhere
        }
    }
    return 0;
}
