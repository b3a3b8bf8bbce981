/*
 * Keeps one map of meshes, keyed by text, and builds an entry on its first request; later requests
 * for the same key return the same pointer. Built-in kinds come from model files or generator
 * functions, other meshes from a model path or from a caller that hands one over. The skyboxes
 * live in a second map, filled once on first need, and an iterator into it marks the current sky.
 * Building or adopting a mesh can trigger that fill, so a GL context must exist by then. Switching
 * the sky pushes the new cube map into each mesh already in the catalogue.
 */
#include "assets/MeshManager.h"

#include <iostream>

#include <GL/glew.h>

#include "assets/HelperOperations.h"
#include "assets/Mesh.h"
#include "assets/TextureManager.h"

namespace {

// The importer replaces material colours only when x > 0, so -1 keeps the colours of the model and
// its material files.
const glm::vec4 noColour(-1.0f, -1.0f, -1.0f, -1.0f);
const char* const shipModel = "corvath2.obj";
const char* const lowPolySphereModel = "lowPolySphere.obj";
const char* const spaceDustTexture = "../data/textures/dust_02.tga";
const char* const lensFlareTextures[] = {"../data/textures/lensflare/flare0_0.tga",
                                         "../data/textures/lensflare/flare1_1.tga",
                                         "../data/textures/lensflare/flare2_2.tga"};

// Cube-map faces in the order +X, -X, +Y, -Y, +Z, -Z, and where the sun of each sky stands.
struct SkyboxSet {
    const char* faces[6];
    glm::vec3 sun;
};
const SkyboxSet skyboxSets[] = {
    {{"violentdays_ft.tga", "violentdays_bk.tga", "violentdays_dn.tga", "violentdays_up.tga", "violentdays_rt.tga",
      "violentdays_lf.tga"},
     glm::vec3(337.436f, -189.451f, 319.029f)},
    {{"stormydays_ft.tga", "stormydays_bk.tga", "stormydays_dn.tga", "stormydays_up.tga", "stormydays_rt.tga",
      "stormydays_lf.tga"},
     glm::vec3(337.436f, -189.451f, 319.029f)},
    {{"my_sky_1024_right1.tga", "my_sky_1024_left2.tga", "my_sky_1024_bottom4.tga", "my_sky_1024_top3.tga",
      "my_sky_1024_front5.tga", "my_sky_1024_back6.tga"},
     glm::vec3(-11.0f, -10.0f, 430.0f)},
};
const std::string skyboxDirectory = "../data/textures/skybox/";

// Must stay in step with the switch in createBuiltInMesh: a kind accepted here without its own
// case there falls into the default branch and becomes a quad.
bool isKnownKind(MeshType type) {
    switch (type) {
    case MeshType::Ship:
    case MeshType::Skybox:
    case MeshType::SpaceDust:
    case MeshType::LensFlare:
    case MeshType::LowPolySphere:
    case MeshType::Quad: return true;
    default: return false;
    }
}

}  // namespace

MeshManager* MeshManager::instance() {
    static MeshManager* catalogue = new MeshManager();  // lives until the process ends
    return catalogue;
}

MeshManager::~MeshManager() {
    for (auto& entry : meshes) delete entry.second;
}

// ---------------------------------------------------------------------------
// Meshes

Mesh* MeshManager::loadMesh(MeshType type) {
    const std::string key = "MeshType=" + std::to_string(int(type));
    auto found = meshes.find(key);
    if (found != meshes.end()) return found->second;
    Mesh* mesh = createBuiltInMesh(type);
    // A null result is stored too, so an unknown kind reports its error once and later requests
    // return the cached null. Loops over the map therefore test for null.
    meshes[key] = mesh;
    return mesh;
}

Mesh* MeshManager::loadMesh(const std::string& path) {
    auto found = meshes.find(path);
    if (found != meshes.end()) return found->second;
    Mesh* mesh = new Mesh(GL_TRIANGLES);
    // The key is the path as given, including any "?Name" suffix, while the directory is prepended
    // only for loading.
    mesh->loadFromFile(modelsPath + path, noColour);
    mesh->setCubeTextureHandle(currentCubeTexture());
    meshes[path] = mesh;
    return mesh;
}

void MeshManager::adoptMesh(const std::string& key, Mesh* mesh) {
    mesh->setCubeTextureHandle(currentCubeTexture());
    // For a new key, operator[] inserts null and the delete does nothing. For an existing key the
    // old mesh is destroyed, so pointers handed out earlier for it become invalid.
    delete meshes[key];
    meshes[key] = mesh;
}

Mesh* MeshManager::createBuiltInMesh(MeshType type) {
    if (!isKnownKind(type)) {
        std::cerr << "MeshManager::loadMesh: Trying to load an unknown mesh!" << std::endl;
        return nullptr;
    }
    const unsigned cubeTexture = currentCubeTexture();
    TextureManager* textures = TextureManager::instance();
    Mesh* mesh = nullptr;
    switch (type) {
    case MeshType::Ship:
        mesh = new Mesh(GL_TRIANGLES);
        mesh->loadFromFile(modelsPath + shipModel, noColour);
        mesh->setCubeTextureHandle(cubeTexture);
        break;
    case MeshType::Skybox:
        mesh = new Mesh(GL_TRIANGLES);
        mesh->loadFromFunction(setupSkyboxGeometry);
        mesh->setCubeTextureHandle(cubeTexture);
        break;
    case MeshType::SpaceDust:
        mesh = new Mesh(GL_POINTS);
        mesh->loadFromFunction(setupSpaceDustGeometry);
        mesh->colorMaps.insert(textures->get2DTexture(spaceDustTexture));
        break;
    case MeshType::LensFlare:
        mesh = new Mesh(GL_POINTS);
        mesh->loadFromFunction(setupLensFlareGeometry);
        // colorMaps is a set, so it iterates by texture handle and not in the order of this list,
        // and equal handles collapse into one.
        for (const char* flare : lensFlareTextures) mesh->colorMaps.insert(textures->get2DTexture(flare));
        break;
    case MeshType::LowPolySphere:
        mesh = new Mesh(GL_TRIANGLES);
        mesh->loadFromFile(modelsPath + lowPolySphereModel, noColour);
        break;
    default:  // MeshType::Quad
        mesh = new Mesh(GL_TRIANGLES);
        mesh->loadFromFunction(setupQuadGeometry);
        break;
    }
    return mesh;
}

// ---------------------------------------------------------------------------
// Skyboxes

// A set whose cube map fails enters under 0xFFFFFFFF; two failures share that
// key. Only the current sky's images are loaded; the others keep their names
// (and so the order of the map) and load when a switch makes them current.
void MeshManager::loadSkyboxes() const {
    if (skyboxesLoaded) return;
    skyboxesLoaded = true;
    TextureManager* textures = TextureManager::instance();
    bool first = true;
    for (const SkyboxSet& set : skyboxSets) {
        std::string f[6];
        for (int face = 0; face < 6; ++face) f[face] = skyboxDirectory + set.faces[face];
        GLuint cube = first ? textures->getCubeTexture(f[0], f[1], f[2], f[3], f[4], f[5])
                            : textures->reserveCubeTexture(f[0], f[1], f[2], f[3], f[4], f[5]);
        skyboxList[cube] = set.sun;
        first = false;
    }
    // The map sorts by texture name, so its first entry need not be the first set. If that set
    // failed, its key 0xFFFFFFFF sorts last and a reserved sky comes first, which is why the next
    // line loads whichever entry is current.
    currentSkybox = skyboxList.begin();
    textures->loadReservedCubeTexture(currentSkybox->first);
}

unsigned MeshManager::currentCubeTexture() const {
    loadSkyboxes();
    return currentSkybox->first;
}

void MeshManager::switchSkybox() {
    loadSkyboxes();
    // The map gains no entries after loading, so the iterator stays valid between calls.
    if (++currentSkybox == skyboxList.end()) currentSkybox = skyboxList.begin();
    TextureManager::instance()->loadReservedCubeTexture(currentSkybox->first);
    for (auto& entry : meshes)
        if (entry.second) entry.second->setCubeTextureHandle(currentSkybox->first);
}

glm::vec3 MeshManager::getCurrentSunPosition() const {
    loadSkyboxes();
    return currentSkybox->second;
}

std::map<unsigned, glm::vec3> MeshManager::skyboxes() const {
    loadSkyboxes();
    return skyboxList;
}

// Reaches only the meshes catalogued at the time of the call; one loaded afterwards keeps its
// client copy until this runs again.
void MeshManager::releaseClientData() {
    for (auto& entry : meshes)
        if (entry.second) entry.second->releaseClientData();
}
