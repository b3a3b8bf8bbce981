// Damaged copies of the demo crate's model file through the import, in a real
// GL context: a file the importer cannot read ends the program with its
// message; any other loads a mesh whose indices stay inside its vertices.
#include <cmath>
#include <cstdlib>
#include <string>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorpusDataDir.h"
#include "MalformedInputs.h"
#include "assets/Mesh.h"
#include "support/GlContext.h"

using testing::HasSubstr;

namespace {

const std::string kModel = "../data/models/sztuczka/sztuczka.obj";

// Damage after which the importer still reads a model; the rest end the program.
const char* const kLoading[] = {
    "the last byte missing",
    "wrong magic",  // the importer goes by the name's extension
    "a very long line",
    // The importer opens the library the file names; this one holds no materials.
    "a material file outside the models directory",
    // A material name is no path: its material file is not opened, the model loads.
    "a material name climbing out",
};

bool loads(const std::string& name) {
    for (const char* loading : kLoading)
        if (name == loading) return true;
    return false;
}

class ModelCorpusTest : public GlTest {};

}  // namespace

// A child process loads the model and ends with 0 when the mesh is sound: the
// importer's refusal ends the program, which a test process must survive.
[[noreturn]] void loadAndCheck() {
    Mesh mesh(GL_TRIANGLES);
    mesh.loadFromFile(kModel, glm::vec4(-1.0f));
    for (int i = 0; i < mesh.numElements() * 3; ++i)
        if (int(mesh.indexData[i]) >= mesh.numVertices) std::exit(2);
    if (!std::isfinite(mesh.boundingSphereRadius())) std::exit(3);
    std::exit(0);
}

TEST_F(ModelCorpusTest, DamagedModelsEndTheProgramWithTheirMessageOrLoadWithIndicesInside) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, without GL threads
    CorpusDataDir dir;
    for (const corpus::Input& input : corpus::modelFiles()) {
        SCOPED_TRACE(input.name);
        dir.damage("models/sztuczka/sztuczka.obj", input.bytes);
        if (loads(input.name)) {
            EXPECT_EXIT(loadAndCheck(), testing::ExitedWithCode(0), "");
        } else {
            EXPECT_EXIT(loadAndCheck(), testing::ExitedWithCode(1),
                        "Mesh::loadFromFile: failed importing file: .*\\.\\./data/models/sztuczka/sztuczka\\.obj");
        }
    }
}
