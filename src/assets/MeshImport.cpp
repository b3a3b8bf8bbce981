// Model import: fills a Mesh from a model file through assimp, registering its
// materials (with the material files of the models directory applied), merging
// its sub-meshes and building the collision shape over its triangles.
#include "assets/Mesh.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "assets/CollisionTriangles.h"
#include "assets/DataManager.h"
#include "assets/ImportProbe.h"
#include "assets/MaterialDescription.h"
#include "assets/MeshManager.h"
#include "assets/ModelPaths.h"
#include "assets/TextureManager.h"
#include "assets/XmlNesting.h"

namespace {

// Smooth normals, one mesh per primitive kind, no scene graph; faces are not
// triangulated, so non-triangles are reported and dropped below.
const unsigned importFlags = aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices | aiProcess_SortByPType |
                             aiProcess_FindDegenerates | aiProcess_FindInvalidData | aiProcess_GenUVCoords;
static_assert(importFlags == 0x78140, "the import flags of the model format contract");
const int droppedPrimitives = aiPrimitiveType_POINT | aiPrimitiveType_LINE;
const float collisionMargin = 0.01f;

// "model.obj?MaterialFile": the model file and the material parameter name.
struct ModelPath {
    std::string file;
    std::string materialParameter;
};

ModelPath splitModelPath(const std::string& path) {
    ModelPath parts;
    std::size_t mark = path.find('?');
    parts.file = path.substr(0, mark);
    if (mark == std::string::npos) return parts;
    std::size_t next = path.find('?', mark + 1);
    parts.materialParameter =
        path.substr(mark + 1, next == std::string::npos ? std::string::npos : next - mark - 1);
    return parts;
}

MaterialDescription describeMaterial(const aiMaterial& material, const std::string& modelPath) {
    MaterialDescription d;
    aiColor4D diffuse(0.0f, 0.0f, 0.0f, 0.0f);
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) diffuse = aiColor4D(0.0f, 0.0f, 0.0f, 0.0f);
    float shininess = 100.0f;
    if (material.Get(AI_MATKEY_SHININESS, shininess) != AI_SUCCESS) shininess = 100.0f;
    packColour(d.diffuseRGBA, diffuse.r, diffuse.g, diffuse.b, 0);
    d.phongExponent = shininess;
    aiString texturePath;
    if (material.GetTextureCount(aiTextureType_DIFFUSE) > 0 &&
        material.GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) == AI_SUCCESS) {
        d.type = MaterialType::Textured;
        d.diffuseTexture =
            TextureManager::instance()->loadTexture(resolveAgainstModel(modelPath, texturePath.C_Str()));
    } else {
        d.type = MaterialType::FlatColour;
    }
    return d;
}

std::string materialName(const aiMaterial& material) {
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return std::string();
    return name.C_Str();
}

// Assimp's post-processing looks vertices up by face index, so an index
// outside its mesh is reported and replaced by the mesh's first vertex before
// that runs. A mesh without vertices has no valid index and loses its faces.
void keepFaceIndicesInside(aiScene& scene) {
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
                if (mesh.mFaces[f].mIndices[k] >= mesh.mNumVertices) {
                    std::cerr << "Mesh::loadFromFile: invalid index detected" << std::endl;
                    mesh.mFaces[f].mIndices[k] = 0;
                }
        if (mesh.mNumVertices == 0) {
            delete[] mesh.mFaces;
            mesh.mFaces = nullptr;
            mesh.mNumFaces = 0;
        }
    }
}

// Reads the file, checks its indices, then post-processes it. Null on failure.
const aiScene* importModel(Assimp::Importer& importer, const std::string& file) {
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, droppedPrimitives);
    const aiScene* scene = importer.ReadFile(file, 0);
    if (!scene) return nullptr;
    // The importer owns the scene and lets its post-processing change it; so may we, first.
    keepFaceIndicesInside(*const_cast<aiScene*>(scene));
    return importer.ApplyPostProcessing(importFlags);
}

// The registry index of every model material, in model order.
std::vector<int> registerMaterials(const aiScene& scene, const ModelPath& model, const glm::vec4& colour) {
    std::vector<int> registryIndices;
    for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
        const aiMaterial& material = *scene.mMaterials[i];
        MaterialDescription d = describeMaterial(material, model.file);
        // The parameter's file wins over the material's own, both over the model.
        Mesh::loadMyMaterialFileParams(&d, materialName(material));
        Mesh::loadMyMaterialFileParams(&d, model.materialParameter);
        if (colour.x > 0.0f) packColour(d.diffuseRGBA, colour.x, colour.y, colour.z, packColourChannel(colour.w));
        registryIndices.push_back(DataManager::instance()->addMaterialDescription(d));
    }
    return registryIndices;
}

// All sub-meshes in one vertex array and one triangle list.
struct MergedGeometry {
    MeshVertex* vertices = nullptr;
    unsigned* indices = nullptr;
    int vertexCount = 0;
    int triangleCount = 0;
};

class SubMeshMerger {
public:
    SubMeshMerger(const aiScene& scene, const std::string& modelFile, const std::vector<int>& registryIndices)
        : scene(scene), modelFile(modelFile), registryIndices(registryIndices) {}

    MergedGeometry merge() {
        std::size_t vertexCount = 0;
        std::size_t faceCount = 0;
        for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
            vertexCount += scene.mMeshes[m]->mNumVertices;
            faceCount += scene.mMeshes[m]->mNumFaces;
        }
        geometry.vertices = new MeshVertex[vertexCount];
        geometry.indices = new unsigned[faceCount * 3];
        for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
            const aiMesh& mesh = *scene.mMeshes[m];
            bool hasTexCoords = mesh.HasTextureCoords(0);
            if (!hasTexCoords)
                std::cerr << "Mesh::loadFromFile: the file >" << modelFile << "< contains no texture coordinates"
                          << std::endl;
            addFaces(mesh);
            addVertices(mesh, hasTexCoords);
            base += mesh.mNumVertices;
        }
        geometry.vertexCount = int(vertexCount);
        return geometry;
    }

private:
    void addFaces(const aiMesh& mesh) {
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) {
                std::cerr << "Mesh::loadFromFile: error, while importing file >" << modelFile
                          << "<, wrong face vertex count."
                          << " the model must consist of triangles only. it "
                          << "will be broken probably.." << std::endl;
                continue;
            }
            addTriangle(face);
        }
    }

    // Indices were brought inside their mesh before post-processing.
    void addTriangle(const aiFace& face) {
        unsigned* slot = geometry.indices + 3 * std::size_t(geometry.triangleCount);
        for (int k = 0; k < 3; ++k) slot[k] = unsigned(base) + face.mIndices[k];
        ++geometry.triangleCount;
    }

    void addVertices(const aiMesh& mesh, bool hasTexCoords) {
        int materialIndex =
            mesh.mMaterialIndex < registryIndices.size() ? registryIndices[mesh.mMaterialIndex] : 0;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            MeshVertex& vertex = geometry.vertices[base + v];
            const aiVector3D& position = mesh.mVertices[v];
            vertex.position = glm::vec4(position.x, position.y, position.z, 1.0f);
            if (mesh.mNormals) {
                const aiVector3D& normal = mesh.mNormals[v];
                vertex.normal = glm::vec4(normal.x, normal.y, normal.z, 1.0f);
            }
            if (hasTexCoords)
                vertex.texCoord = glm::vec2(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y);
            vertex.materialIndex = materialIndex;
        }
    }

    const aiScene& scene;
    const std::string& modelFile;
    const std::vector<int>& registryIndices;
    MergedGeometry geometry;
    std::size_t base = 0;  // first vertex of the current sub-mesh in the merged array
};

// A GImpact shape over every triangle, in order. Null for a mesh without
// triangles, which the shape cannot bound.
btGImpactMeshShape* buildCollisionShape(const MergedGeometry& geometry, CollisionTriangles** triangles) {
    *triangles = nullptr;
    if (geometry.triangleCount == 0) return nullptr;
    std::vector<glm::vec3> corners(size_t(geometry.triangleCount) * 3);
    for (size_t slot = 0; slot < corners.size(); ++slot)
        corners[slot] = glm::vec3(geometry.vertices[geometry.indices[slot]].position);
    *triangles = new CollisionTriangles(corners);
    btGImpactMeshShape* shape = new btGImpactMeshShape(*triangles);
    shape->updateBound();
    shape->setMargin(collisionMargin);
    return shape;
}

}  // namespace

// ---------------------------------------------------------------------------
// Import

void Mesh::loadFromFile(std::string path, glm::vec4 colour) {
    const ModelPath model = splitModelPath(path);
    std::cout << "Mesh::loadFromFile: loading " << model.file << std::endl;
    if (isNestedTooDeeplyToImport(model.file)) {
        std::cerr << "Mesh::loadFromFile: failed importing file: " << model.file
                  << " nests its elements deeper than " << kMaxImportNesting << " levels" << std::endl;
        std::exit(1);
    }
    std::string crash;
    if (!importerSurvives(model.file, &crash)) {
        std::cerr << "Mesh::loadFromFile: failed importing file: " << model.file << ": " << crash << std::endl;
        std::exit(1);
    }
    Assimp::Importer importer;
    const aiScene* scene = importModel(importer, model.file);
    if (!scene || !scene->mMeshes || scene->mNumMeshes == 0) {
        std::cerr << "Mesh::loadFromFile: failed importing file: "
                  << importFailureNamingTheFile(importer.GetErrorString(), model.file) << std::endl;
        std::exit(1);
    }
    const std::vector<int> registryIndices = registerMaterials(*scene, model, colour);
    MergedGeometry geometry = SubMeshMerger(*scene, model.file, registryIndices).merge();
    const int n = geometry.vertexCount;
    const int triangles = geometry.triangleCount;
    setupData(geometry.vertices, long(n) * long(sizeof(MeshVertex)), n, geometry.indices, long(triangles) * 12,
              triangles, 3);
    if (n > 0) {
        setupBoundingSphere(geometry.vertices, n);
        hasBoundingSphere_ = true;
    }
    collisionShape_ = buildCollisionShape(geometry, &collisionTriangleMesh);
}

// ---------------------------------------------------------------------------
// Material files

// The name comes from a model file or a catalogue path: it may only name a
// file below the models directory. A refused name is treated like a missing file.
void Mesh::loadMyMaterialFileParams(MaterialDescription* d, const std::string& name) {
    if (!isMaterialFileNameInsideModels(name)) return;
    std::ifstream in(MeshManager::instance()->modelsDirectory() + name);
    if (!in) return;
    applyMaterialFileParams(in, d);
}
