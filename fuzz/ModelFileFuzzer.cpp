// Model files through the importer, as far as the import goes before any GL:
// the nesting check, the crash probe and the parse with the program's flags.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string>

#include "FuzzData.h"
#include "assets/ImportProbe.h"
#include "assets/XmlNesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::enterWorkDir();
    fuzzing::silence();
    // The OBJ reader goes by the extension; the seeds are OBJ models.
    const std::string path = "../data/models/fuzzModel.obj";
    fuzzing::writeInput(path, data, size);
    if (isNestedTooDeeplyToImport(path)) return 0;
    std::string crash;
    if (!importerSurvives(path, &crash)) return 0;  // refused with a message, as the program does
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, 3);
    importer.ReadFile(path, 0);
    return 0;
}
