/*
 * Runs the mesh catalogue against a fixture tree of model and texture files, checking how skyboxes
 * are loaded and switched and how meshes are shared. The current skybox is state inside the
 * MeshManager singleton, and a switch passes its cube map on to meshes already loaded. Tests
 * therefore find the starting skybox first and express what they expect relative to it. Handles
 * from TextureManager and records from DataManager serve to confirm what the meshes carry.
 * GL/glew.h stands first because it has to come before other GL headers.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "ModelImportFixtureTree.h"
#include "assets/DataManager.h"
#include "assets/Mesh.h"
#include "assets/MeshManager.h"
#include "assets/TextureManager.h"

namespace {

class ModelCatalogueTest : public ModelImportTreeTest {};

// The skybox map in map order, and where the current entry stands in it.
std::vector<std::pair<unsigned, glm::vec3>> skyboxList() {
    // The map is keyed by texture name, so its order is fixed and a position in this list can
    // stand for a skybox in the tests.
    std::map<unsigned, glm::vec3> skyboxes = MeshManager::instance()->skyboxes();
    return std::vector<std::pair<unsigned, glm::vec3>>(skyboxes.begin(), skyboxes.end());
}

std::size_t currentSkybox() {
    std::vector<std::pair<unsigned, glm::vec3>> list = skyboxList();
    glm::vec3 sun = MeshManager::instance()->getCurrentSunPosition();
    // Sets 1 and 2 share a sun; the Ship's cube map tells them apart.
    unsigned cube = MeshManager::instance()->loadMesh(MeshType::Ship)->cubeTextureHandle();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].first == cube && list[i].second == sun) return i;
    // Records the failure but still returns a valid index, so the caller can go on without reading
    // past the list.
    ADD_FAILURE() << "the current skybox is not in the map";
    return 0;
}

}  // namespace

TEST_F(ModelCatalogueTest, TheThreeSkyboxesAreLoadedWithTheirSuns) {
    std::vector<std::pair<unsigned, glm::vec3>> list = skyboxList();
    ASSERT_EQ(list.size(), 3u);
    std::vector<glm::vec3> suns;
    for (const auto& entry : list) {
        EXPECT_NE(entry.first, TextureManager::failedTexture);
        suns.push_back(entry.second);
    }
    // Texture names follow the load order of the sets.
    EXPECT_EQ(suns[0], glm::vec3(337.436f, -189.451f, 319.029f));
    EXPECT_EQ(suns[1], glm::vec3(337.436f, -189.451f, 319.029f));
    EXPECT_EQ(suns[2], glm::vec3(-11.0f, -10.0f, 430.0f));
    const std::string skyboxDir = "../data/textures/skybox/";
    const auto& faces = ModelImportFixtureTree::skyboxFaces[2];
    // Asking for the same six face paths must return the handle already made, which ties the third
    // map entry to the third fixture set. The faces are passed in the order the fixture lists
    // them.
    EXPECT_EQ(TextureManager::instance()->getCubeTexture(skyboxDir + faces[0], skyboxDir + faces[1],
                                                         skyboxDir + faces[2], skyboxDir + faces[3],
                                                         skyboxDir + faces[4], skyboxDir + faces[5]),
              list[2].first);
}

TEST_F(ModelCatalogueTest, ThreeSwitchesComeBackToTheStartingSkybox) {
    MeshManager* catalogue = MeshManager::instance();
    std::vector<std::pair<unsigned, glm::vec3>> list = skyboxList();
    ASSERT_EQ(list.size(), 3u);
    // One pointer is enough for the whole loop, since a switch updates the loaded mesh in place.
    Mesh* ship = catalogue->loadMesh(MeshType::Ship);
    std::size_t start = currentSkybox();
    for (std::size_t step = 1; step <= 3; ++step) {
        catalogue->switchSkybox();
        // The order wraps round: from start 2 the three steps expect entries 0, 1 and 2.
        const auto& expected = list[(start + step) % 3];
        EXPECT_EQ(ship->cubeTextureHandle(), expected.first) << "after switch " << step;
        EXPECT_EQ(catalogue->getCurrentSunPosition(), expected.second) << "after switch " << step;
    }
    EXPECT_EQ(currentSkybox(), start);
}

// Side of the +X face of a cube map at level 0 (the fixture skies are 4 x 4);
// 0 while it has no images.
GLint cubeFaceWidth(unsigned texture) {
    // Level parameters are read from the bound texture, so it is bound for the query and released
    // again. A handle can exist without images, in which case the width is 0.
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return width;
}

TEST_F(ModelCatalogueTest, OnlyTheCurrentSkyHasImagesUntilASwitchMakesAnotherCurrent) {
    MeshManager* catalogue = MeshManager::instance();
    std::vector<std::pair<unsigned, glm::vec3>> list = skyboxList();
    ASSERT_EQ(list.size(), 3u);
    std::size_t start = currentSkybox();
    for (std::size_t i = 0; i < 3; ++i) {
        // All three handles exist from the start, but images are loaded only when a sky becomes
        // current, which saves texture memory.
        int expected = i == start ? 4 : 0;
        EXPECT_EQ(cubeFaceWidth(list[i].first), expected) << "sky " << i << " before any switch";
    }
    catalogue->switchSkybox();
    std::size_t next = (start + 1) % 3;
    EXPECT_EQ(cubeFaceWidth(list[next].first), 4) << "loaded by the switch";
    // From start 0 the switch loads sky 1, and sky 2 must stay empty: a switch loads the sky it
    // moves to and does not prepare the one after it.
    EXPECT_EQ(cubeFaceWidth(list[(start + 2) % 3].first), 0) << "still never shown";
}

TEST_F(ModelCatalogueTest, MeshesStartWithTheCurrentCubeMapAndFollowSwitches) {
    MeshManager* catalogue = MeshManager::instance();
    Mesh* sphere = catalogue->loadMesh(MeshType::LowPolySphere);
    EXPECT_EQ(sphere->cubeTextureHandle(), 0u);  // the sphere is made without a cube map
    catalogue->switchSkybox();
    // The Ship serves as the reference for the current cube map, because the catalogue itself is
    // not asked for it here.
    unsigned current = catalogue->loadMesh(MeshType::Ship)->cubeTextureHandle();
    EXPECT_EQ(sphere->cubeTextureHandle(), current);  // it gets one at the switch

    // Loaded after the switch, so it must receive the current cube map on loading and not the one
    // the catalogue started with.
    Mesh* loadedAfter = catalogue->loadMesh("model_two_materials.obj");
    EXPECT_EQ(loadedAfter->cubeTextureHandle(), current);
    EXPECT_EQ(catalogue->loadMesh(MeshType::Skybox)->cubeTextureHandle(), current);
}

TEST_F(ModelCatalogueTest, MeshesAreSharedByKindAndByPathIncludingTheMaterialName) {
    MeshManager* catalogue = MeshManager::instance();
    Mesh* ship = catalogue->loadMesh(MeshType::Ship);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(catalogue->loadMesh(MeshType::Ship), ship);
    EXPECT_EQ(ship->numElements(), 2);  // corvath2.obj is the two-triangle fixture here
    ASSERT_NE(ship->collisionShape(), nullptr);
    Mesh* sphere = catalogue->loadMesh(MeshType::LowPolySphere);
    EXPECT_NE(sphere, ship);
    EXPECT_EQ(catalogue->loadMesh(MeshType::LowPolySphere), sphere);

    Mesh* plain = catalogue->loadMesh("model_material_files.obj");
    // The part after the question mark names a material and belongs to the cache key, so the same
    // model file gives two meshes with separate vertex data.
    Mesh* withParameter = catalogue->loadMesh("model_material_files.obj?mat_parameter");
    EXPECT_EQ(catalogue->loadMesh("model_material_files.obj"), plain);
    EXPECT_EQ(catalogue->loadMesh("model_material_files.obj?mat_parameter"), withParameter);
    EXPECT_NE(plain, withParameter);
    // Vertices store an index into this shared registry. Following the first vertex of each mesh
    // to its record shows that the suffix changed the material: exponent 4.5 with it, 2.0 without.
    const auto& materials = DataManager::instance()->materialDescriptions;
    EXPECT_FLOAT_EQ(materials.at(std::size_t(withParameter->vertexData[0].materialIndex)).phongExponent, 4.5f);
    EXPECT_FLOAT_EQ(materials.at(std::size_t(plain->vertexData[0].materialIndex)).phongExponent, 2.0f);
}

TEST_F(ModelCatalogueTest, SpritesCarryTheirTexturesAsColourMaps) {
    MeshManager* catalogue = MeshManager::instance();
    TextureManager* textures = TextureManager::instance();
    Mesh* flare = catalogue->loadMesh(MeshType::LensFlare);
    // A set, so the order in which the files are named does not matter when it is compared with
    // the mesh's colour maps.
    std::set<GLuint> expected;
    for (const char* name : {"flare2_2.tga", "flare0_0.tga", "flare1_1.tga"})
        expected.insert(textures->get2DTexture(std::string("../data/textures/lensflare/") + name));
    // Without this check, files that fail to load could put the same failure handle on both sides
    // and the comparison would still pass.
    EXPECT_EQ(expected.count(TextureManager::failedTexture), 0u);
    EXPECT_EQ(flare->colorMaps, expected);

    Mesh* dust = catalogue->loadMesh(MeshType::SpaceDust);
    EXPECT_EQ(dust->colorMaps, std::set<GLuint>{textures->get2DTexture("../data/textures/dust_02.tga")});
}
