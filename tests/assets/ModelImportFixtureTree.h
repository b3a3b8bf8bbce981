#pragma once
// A data directory made of small fixtures for the import and catalogue tests:
//   <root>/data/models     copies of tests/fixtures/model_* and mat_*, the two
//                          catalogue models (copies of model_triangles.obj) and
//                          generated images and models
//   <root>/data/textures   tiny generated skybox faces and sprites
//   <root>/data/mat_outside   a material file one level above the models
//   <root>/work            the working directory of the tests, so "../data/" is this tree
// The catalogue and the registries are process-wide, so the tree is made once
// per process and removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "TextureTestImages.h"
#include "support/GlContext.h"

class ModelImportFixtureTree {
public:
    static const ModelImportFixtureTree& instance() {
        static ModelImportFixtureTree tree;
        return tree;
    }

    std::string root;
    std::string work;
    std::string models;
    std::string textures;
    pid_t creator = getpid();

    // Skybox face files of the catalogue, per set, in the order +X, -X, +Y, -Y, +Z, -Z.
    static const char* const skyboxFaces[3][6];

private:
    ModelImportFixtureTree() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "pyrelle-models-XXXXXX").string();
        root = mkdtemp(pattern.data());
        work = root + "/work";
        models = root + "/data/models";
        textures = root + "/data/textures";
        for (const std::string& dir : {work, models, textures + "/skybox", textures + "/lensflare"})
            fs::create_directories(dir);
        copyFixtures();
        fs::copy_file(std::string(PYRELLE_FIXTURES_DIR) + "/mat_outside", root + "/data/mat_outside");
        fs::copy_file(std::string(PYRELLE_FIXTURES_DIR) + "/model_triangles.obj", models + "/corvath2.obj");
        fs::copy_file(std::string(PYRELLE_FIXTURES_DIR) + "/model_triangles.obj", models + "/lowPolySphere.obj");
        writeImages();
        writeRawModels();
    }

    // A death test's child ends with exit() too; only the process that made the tree removes it.
    ~ModelImportFixtureTree() {
        if (getpid() != creator) return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void copyFixtures() const {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::directory_iterator(PYRELLE_FIXTURES_DIR)) {
            std::string name = entry.path().filename().string();
            if (name == "mat_outside") continue;  // it lies one level above the models
            if (name.rfind("model_", 0) == 0 || name.rfind("mat_", 0) == 0)
                fs::copy_file(entry.path(), fs::path(models) / name);
        }
    }

    void writeImages() const {
        for (int set = 0; set < 3; ++set)
            for (int face = 0; face < 6; ++face)
                writeUniformImage(textures + "/skybox/" + skyboxFaces[set][face], 4, 4,
                                  Rgba{std::uint8_t(80 * set), std::uint8_t(40 * face), 200, 255});
        writeUniformImage(textures + "/dust_02.tga", 8, 8, Rgba{255, 255, 255, 128});
        for (const char* flare : {"flare0_0.tga", "flare1_1.tga", "flare2_2.tga"})
            writeUniformImage(textures + "/lensflare/" + flare, 8, 8, Rgba{255, 200, 100, 255});
        writeUniformImage(models + "/model_texture.png", 300, 200, Rgba{20, 40, 60, 255});
    }

    struct RawMesh {
        std::vector<aiVector3D> vertices;
        std::vector<std::vector<unsigned>> faces;
    };

    // Written through assimp's own binary format, which keeps indices as they
    // are; every mesh has normals, none has texture coordinates.
    static void writeRawModel(const std::string& path, const std::vector<RawMesh>& meshes) {
        aiScene* scene = new aiScene();
        scene->mRootNode = new aiNode();
        scene->mRootNode->mNumMeshes = unsigned(meshes.size());
        scene->mRootNode->mMeshes = new unsigned[meshes.size()];
        scene->mNumMaterials = 1;
        scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };
        scene->mNumMeshes = unsigned(meshes.size());
        scene->mMeshes = new aiMesh*[meshes.size()];
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            scene->mRootNode->mMeshes[m] = unsigned(m);
            aiMesh* mesh = new aiMesh();
            scene->mMeshes[m] = mesh;
            mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            mesh->mNumVertices = unsigned(meshes[m].vertices.size());
            if (mesh->mNumVertices > 0) {
                mesh->mVertices = new aiVector3D[mesh->mNumVertices];
                mesh->mNormals = new aiVector3D[mesh->mNumVertices];
                for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                    mesh->mVertices[v] = meshes[m].vertices[v];
                    mesh->mNormals[v] = aiVector3D(0, 0, 1);
                }
            }
            mesh->mNumFaces = unsigned(meshes[m].faces.size());
            mesh->mFaces = new aiFace[mesh->mNumFaces];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const std::vector<unsigned>& corners = meshes[m].faces[f];
                mesh->mFaces[f].mNumIndices = unsigned(corners.size());
                mesh->mFaces[f].mIndices = new unsigned[corners.size()];
                std::copy(corners.begin(), corners.end(), mesh->mFaces[f].mIndices);
            }
        }
        Assimp::Exporter exporter;
        exporter.Export(scene, "assbin", path);
        delete scene;
    }

    void writeRawModels() const {
        const std::vector<aiVector3D> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // The second face names vertex 7 of three.
        writeRawModel(models + "/model_bad_index.assbin", {{triangle, {{0, 1, 2}, {2, 1, 7}}}});
        // A second mesh with a face but no vertex at all.
        writeRawModel(models + "/model_empty_mesh.assbin", {{triangle, {{0, 1, 2}}}, {{}, {{0, 1, 2}}}});
    }
};

inline const char* const ModelImportFixtureTree::skyboxFaces[3][6] = {
    {"violentdays_ft.tga", "violentdays_bk.tga", "violentdays_dn.tga", "violentdays_up.tga", "violentdays_rt.tga",
     "violentdays_lf.tga"},
    {"stormydays_ft.tga", "stormydays_bk.tga", "stormydays_dn.tga", "stormydays_up.tga", "stormydays_rt.tga",
     "stormydays_lf.tga"},
    {"my_sky_1024_right1.tga", "my_sky_1024_left2.tga", "my_sky_1024_bottom4.tga", "my_sky_1024_top3.tga",
     "my_sky_1024_front5.tga", "my_sky_1024_back6.tga"},
};

// GL tests that work inside the fixture tree; the previous directory comes back afterwards.
class ModelImportTreeTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        previousDir = std::filesystem::current_path().string();
        std::filesystem::current_path(tree().work);
    }
    void TearDown() override { std::filesystem::current_path(previousDir); }

    static const ModelImportFixtureTree& tree() { return ModelImportFixtureTree::instance(); }

private:
    std::string previousDir;
};
