#pragma once
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "assets/MeshType.h"

class Mesh;

// The process-wide catalogue of meshes: each kind (or model path) is made once
// and the same mesh is handed to every object that asks for it. It also owns
// the skyboxes: three cube maps, each with the position of its sun, one of
// which is the environment map of every mesh.
class MeshManager {
public:
    static MeshManager* instance();
    ~MeshManager();
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    // The cached mesh of a kind, made on the first request; null for an unknown kind.
    Mesh* loadMesh(MeshType type);
    // The cached mesh of a model file of the models directory; "file?Name" also
    // applies the material file Name, and is a mesh of its own.
    Mesh* loadMesh(const std::string& path);
    // Enters a mesh made elsewhere (a piece of a user's scene) under `key`, with
    // the current skybox's cube map; loadMesh(key) then returns it. The
    // catalogue owns it from now on.
    void adoptMesh(const std::string& key, Mesh* mesh);
    const std::string& modelsDirectory() const { return modelsPath; }

    // Frees the client copy of every cached mesh (see Mesh::releaseClientData):
    // once the BVH is built, only the unbuffered switch reads them.
    void releaseClientData();

    // Moves to the next skybox (after the last, the first) and gives every mesh its cube map.
    void switchSkybox();
    glm::vec3 getCurrentSunPosition() const;
    std::map<unsigned, glm::vec3> skyboxes() const;

private:
    MeshManager() = default;
    Mesh* createBuiltInMesh(MeshType type);
    unsigned currentCubeTexture() const;
    // The cube maps need a GL context; they load on the first use that needs
    // them, so asking for the models directory needs none.
    void loadSkyboxes() const;

    std::string modelsPath = "../data/models/";
    std::map<std::string, Mesh*> meshes;               // may hold null for an unknown kind
    mutable std::map<unsigned, glm::vec3> skyboxList;  // cube-map texture name -> sun position
    mutable std::map<unsigned, glm::vec3>::const_iterator currentSkybox;
    mutable bool skyboxesLoaded = false;
};
