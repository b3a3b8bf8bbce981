#pragma once
// Scene objects and meshes for the BVH tests, made without GL or the mesh
// catalogue: a mesh is filled with client arrays only, an object points at it
// and can be frozen like a static scene object.
#include <memory>

#include <GL/glew.h>

#include "assets/Mesh.h"
#include "bvh/TriangleSoup.h"
#include "scene/Object.h"

class SceneTestObject : public Object {
public:
    explicit SceneTestObject(Mesh* mesh = nullptr, const glm::mat4& model = glm::mat4(1.0f), bool frozen = false)
        : Object(MeshType::None) {
        meshRef = mesh;
        storedMatrix = model;
        isStatic = frozen;
    }
    bool frozen() const { return isStatic; }
};

inline bool isFrozen(const Object* object) { return static_cast<const SceneTestObject*>(object)->frozen(); }

// A triangle mesh with client data holding the soup's triangles and vertices.
inline std::unique_ptr<Mesh> meshFromSoup(const TriangleSoup& soup, int materialIndex = 0) {
    auto mesh = std::make_unique<Mesh>(GL_TRIANGLES);
    mesh->numVertices = soup.vertexCount();
    mesh->vertexData = new MeshVertex[size_t(soup.vertexCount())];
    for (int v = 0; v < soup.vertexCount(); ++v) {
        mesh->vertexData[v].position = glm::vec4(soup.positions[size_t(v)], 1.0f);
        mesh->vertexData[v].normal = glm::vec4(soup.normals[size_t(v)], 1.0f);
        mesh->vertexData[v].texCoord = soup.texCoords[size_t(v)];
        mesh->vertexData[v].materialIndex = materialIndex;
    }
    mesh->indexData = new unsigned[size_t(soup.triangleCount()) * 3];
    for (int t = 0; t < soup.triangleCount(); ++t)
        for (int k = 0; k < 3; ++k) mesh->indexData[3 * t + k] = unsigned(soup.vertexIndices[size_t(t)][k]);
    mesh->setNumElements(soup.triangleCount());
    mesh->indicesPerElement = 3;
    mesh->vertexDataSize = int64_t(soup.vertexCount()) * 48;
    mesh->indexDataSize = int64_t(soup.triangleCount()) * 12;
    mesh->hasClientData = true;
    return mesh;
}
