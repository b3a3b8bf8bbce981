// End to end: the generated demo content loads through the asset classes.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "assets/DataManager.h"
#include "assets/Mesh.h"
#include "assets/MeshManager.h"
#include "assets/TextureManager.h"
#include "scene/Util.h"
#include "support/GlContext.h"
#include "support/TempWorkDir.h"

namespace {
class ModelImportDemoContentTest : public GlTest {};
}  // namespace

TEST_F(ModelImportDemoContentTest, TheWholeDemoContentLoadsWithoutAnErrorMessage) {
    TempWorkDir dir;  // "../data/" is the repository's data directory
    // A model that cannot be imported ends the process with exit code 1, so missing content has to
    // stop the test here, before the first load.
    ASSERT_TRUE(fileExists("../data/models/kolumny/kolumny.obj"))
        << "the demo content is missing: build the content target first";
    const MeshType kinds[] = {MeshType::Ship,      MeshType::Skybox,        MeshType::SpaceDust,
                              MeshType::LensFlare, MeshType::LowPolySphere, MeshType::Quad};
    std::vector<std::string> paths = {"kolumny/limes.obj", "kolumny/kolumny.obj"};
    // Yields sztuczka.obj eight times, with MatSztuczka01 to MatSztuczka08 after the question
    // mark, where a path names its material parameter file.
    for (int box = 1; box <= 8; ++box) paths.push_back("sztuczka/sztuczka.obj?MatSztuczka0" + std::to_string(box));

    auto start = std::chrono::steady_clock::now();
    // The capture stays open until after the upload, so a message from a mesh, a skybox or a
    // texture ends up in the same string.
    testing::internal::CaptureStderr();
    MeshManager* catalogue = MeshManager::instance();
    for (MeshType kind : kinds) EXPECT_NE(catalogue->loadMesh(kind), nullptr);
    for (const std::string& path : paths) EXPECT_NE(catalogue->loadMesh(path), nullptr) << path;
    std::map<unsigned, glm::vec3> skyboxes = catalogue->skyboxes();
    TextureManager::instance()->openGlUpload();
    // Waits until the GL has carried out the queued commands; otherwise the measured time could
    // end before the upload does.
    glFinish();
    std::string errors = testing::internal::GetCapturedStderr();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(errors, "");
    // Map keys are unique, so three entries mean three different textures; two sets sharing one
    // key would leave only two.
    EXPECT_EQ(skyboxes.size(), 3u);
    EXPECT_EQ(skyboxes.count(TextureManager::failedTexture), 0u);
    // The shaders' material block holds 100 records.
    EXPECT_LE(DataManager::instance()->materialDescriptions.size(), 100u);
    std::cout << "demo content loaded in " << seconds
              << " s: " << DataManager::instance()->materialDescriptions.size() << " materials" << std::endl;
    RecordProperty("loadSeconds", std::to_string(seconds));
}
