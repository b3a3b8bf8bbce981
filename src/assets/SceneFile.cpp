#include "assets/SceneFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include "assets/ImportProbe.h"
#include "assets/SceneMaterials.h"
#include "assets/XmlNesting.h"
#include "frame/ProgressLine.h"
#include "frame/Stopwatch.h"
#include "scene/SceneFraming.h"
#include "scene/Util.h"

namespace {

// Unlike the demo's models, a user's file keeps its node hierarchy (each node
// becomes a piece of its own) and is triangulated; shared vertices are joined,
// which keeps the vertex arrays of large scenes near a third of their size.
const unsigned sceneImportFlags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                  aiProcess_GenSmoothNormals | aiProcess_SortByPType | aiProcess_FindDegenerates |
                                  aiProcess_FindInvalidData | aiProcess_GenUVCoords;
const int droppedPrimitives = aiPrimitiveType_POINT | aiPrimitiveType_LINE;
// Normals made for a file without them keep edges sharper than this (a box's corners) sharp.
const float smoothingLimitDegrees = 80.0f;

// Feeds the importer's own progress reports to a progress line.
class ImportProgress : public Assimp::ProgressHandler {
public:
    explicit ImportProgress(ProgressLine& line) : line(line) {}
    bool Update(float fraction) override {
        line.update(fraction);
        return true;  // never cancel
    }

private:
    ProgressLine& line;
};

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool isFinite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The kinds of primitive a mesh's faces are, as the importer's flags name them.
unsigned primitiveTypesOf(const aiMesh& mesh) {
    unsigned types = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const unsigned n = mesh.mFaces[f].mNumIndices;
        types |= n == 1   ? aiPrimitiveType_POINT
                 : n == 2 ? aiPrimitiveType_LINE
                 : n == 3 ? aiPrimitiveType_TRIANGLE
                          : aiPrimitiveType_POLYGON;
    }
    return types;
}

// Faces with three corners or more, in every mesh.
long polygonCount(const aiScene& scene) {
    long count = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        for (unsigned f = 0; f < scene.mMeshes[m]->mNumFaces; ++f)
            count += scene.mMeshes[m]->mFaces[f].mNumIndices >= 3;
    return count;
}

// Before post-processing (which looks vertices up by face index and gives up
// on a mesh with a non-finite vertex): an index outside its mesh becomes the
// mesh's first vertex, and the faces that use a vertex whose coordinates are
// not finite are dropped, that vertex set to the origin. Returns the number of
// such vertices.
long dropNonFiniteVertices(aiScene& scene) {
    long dropped = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        std::vector<bool> bad(mesh.mNumVertices, false);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            if (isFinite(mesh.mVertices[v])) continue;
            bad[v] = true;
            mesh.mVertices[v] = aiVector3D(0.0f, 0.0f, 0.0f);
            ++dropped;
        }
        unsigned kept = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            aiFace& face = mesh.mFaces[f];
            bool usesBad = mesh.mNumVertices == 0;
            for (unsigned k = 0; k < face.mNumIndices && !usesBad; ++k) {
                if (face.mIndices[k] >= mesh.mNumVertices) face.mIndices[k] = 0;
                usesBad = bad[face.mIndices[k]];
            }
            if (usesBad) continue;
            // Faces moved past mNumFaces stay in the array, which aiMesh frees whole.
            if (kept != f) std::swap(mesh.mFaces[kept], face);
            ++kept;
        }
        // A mesh that lost every face keeps one point, which the primitive sort removes.
        if (kept == 0 && mesh.mNumFaces > 0 && mesh.mNumVertices > 0 && mesh.mFaces[0].mIndices) {
            mesh.mFaces[0].mNumIndices = 1;
            mesh.mFaces[0].mIndices[0] = 0;
            kept = 1;
        }
        mesh.mNumFaces = kept;
        mesh.mPrimitiveTypes = primitiveTypesOf(mesh);
    }
    return dropped;
}

glm::mat4 toGlm(const aiMatrix4x4& m) {
    // Assimp's matrices are row-major; glm's are column-major.
    return glm::mat4(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4,
                     m.d4);
}

// ---- the pieces -------------------------------------------------------------

class PieceCollector {
public:
    PieceCollector(const aiScene& scene, const std::vector<int>& registryIndices)
        : scene(scene), registryIndices(registryIndices) {}

    void collect(const aiNode& node, const glm::mat4& parentToWorld) {
        const glm::mat4 nodeToWorld = parentToWorld * toGlm(node.mTransformation);
        if (node.mNumMeshes > 0) addPiece(node, nodeToWorld);
        for (unsigned c = 0; c < node.mNumChildren; ++c) collect(*node.mChildren[c], nodeToWorld);
    }

    std::vector<ScenePiece> pieces;
    glm::vec3 boundsMin{INFINITY};
    glm::vec3 boundsMax{-INFINITY};
    long triangleCount = 0;

private:
    const aiMesh& meshAt(unsigned index) const { return *scene.mMeshes[index]; }

    void addPiece(const aiNode& node, const glm::mat4& toWorld) {
        size_t vertexCount = 0, triangles = 0;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (node.mMeshes[i] >= scene.mNumMeshes) continue;
            const aiMesh& mesh = meshAt(node.mMeshes[i]);
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            vertexCount += mesh.mNumVertices;
            triangles += countTriangles(mesh);
        }
        if (triangles == 0) return;
        ScenePiece piece;
        piece.nodeName = node.mName.C_Str();
        piece.vertices.reset(new MeshVertex[vertexCount]);
        piece.indices.reset(new unsigned[triangles * 3]);
        // Normals follow the inverse transpose; a mirroring transform turns the
        // winding, which culling reads, so the corners are swapped back.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(toWorld)));
        const bool mirrored = glm::determinant(glm::mat3(toWorld)) < 0.0f;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (node.mMeshes[i] >= scene.mNumMeshes) continue;
            const aiMesh& mesh = meshAt(node.mMeshes[i]);
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            addMesh(mesh, toWorld, normalMatrix, mirrored, piece);
        }
        triangleCount += piece.triangleCount;
        pieces.push_back(std::move(piece));
    }

    static size_t countTriangles(const aiMesh& mesh) {
        size_t n = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) n += mesh.mFaces[f].mNumIndices == 3;
        return n;
    }

    void addMesh(const aiMesh& mesh, const glm::mat4& toWorld, const glm::mat3& normalMatrix, bool mirrored,
                 ScenePiece& piece) {
        const int base = piece.vertexCount;
        const int material =
            mesh.mMaterialIndex < registryIndices.size() ? registryIndices[mesh.mMaterialIndex] : 0;
        const bool hasTexCoords = mesh.HasTextureCoords(0);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            MeshVertex& vertex = piece.vertices[size_t(base) + v];
            const aiVector3D& p = mesh.mVertices[v];
            vertex.position = toWorld * glm::vec4(p.x, p.y, p.z, 1.0f);
            vertex.position.w = 1.0f;
            if (mesh.mNormals) {
                glm::vec3 n = normalMatrix * glm::vec3(mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z);
                const float length = glm::length(n);
                vertex.normal =
                    glm::vec4(length > 0.0f && std::isfinite(length) ? n / length : glm::vec3(0, 1, 0), 1.0f);
            }
            if (hasTexCoords)
                vertex.texCoord = glm::vec2(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y);
            vertex.materialIndex = material;
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) continue;
            unsigned* slot = piece.indices.get() + 3 * size_t(piece.triangleCount);
            slot[0] = unsigned(base) + face.mIndices[0];
            slot[1] = unsigned(base) + face.mIndices[mirrored ? 2 : 1];
            slot[2] = unsigned(base) + face.mIndices[mirrored ? 1 : 2];
            ++piece.triangleCount;
            // Bounds over the corners only: a dropped vertex stays in the array, unused.
            for (int k = 0; k < 3; ++k) {
                const glm::vec3 corner(piece.vertices[slot[k]].position);
                boundsMin = glm::min(boundsMin, corner);
                boundsMax = glm::max(boundsMax, corner);
            }
        }
        piece.vertexCount += int(mesh.mNumVertices);
    }

    const aiScene& scene;
    const std::vector<int>& registryIndices;
};

// ---- placing ----------------------------------------------------------------

// File space to world space: the centre of the footprint to the origin, the
// lowest point to height 0, then the scale.
glm::mat4 placement(const SceneFileContents& c) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(c.scale)) * glm::translate(glm::mat4(1.0f), -c.fileCentre);
}

void placePieces(SceneFileContents& c, const glm::vec3& fileMin, const glm::vec3& fileMax, float requestedScale) {
    const glm::vec3 size = fileMax - fileMin;
    const float largest = std::max(size.x, std::max(size.y, size.z));
    c.scale = requestedScale > 0.0f ? requestedScale : (largest > 0.0f ? SceneFile::targetExtent / largest : 1.0f);
    c.fileCentre = glm::vec3(0.5f * (fileMin.x + fileMax.x), fileMin.y, 0.5f * (fileMin.z + fileMax.z));
    for (ScenePiece& piece : c.pieces)
        for (int v = 0; v < piece.vertexCount; ++v) {
            glm::vec4& p = piece.vertices[size_t(v)].position;
            p = glm::vec4((glm::vec3(p) - c.fileCentre) * c.scale, 1.0f);
        }
    c.boundsMin = (fileMin - c.fileCentre) * c.scale;
    c.boundsMax = (fileMax - c.fileCentre) * c.scale;
}

// What is straight above a point: nothing, a ceiling (a surface facing down
// towards it) or the inside of a closed object's top (facing up, away from it).
enum class Above { Sky, Ceiling, SolidTop };

Above whatIsAbove(const std::vector<ScenePiece>& pieces, const glm::vec3& point) {
    float nearest = INFINITY;
    bool facesUp = false;
    for (const ScenePiece& piece : pieces)
        for (int t = 0; t < piece.triangleCount; ++t) {
            const unsigned* corner = piece.indices.get() + 3 * size_t(t);
            const glm::vec3 a(piece.vertices[corner[0]].position), b(piece.vertices[corner[1]].position),
                c(piece.vertices[corner[2]].position);
            const glm::vec3 n = glm::cross(b - a, c - a);
            if (n.y == 0.0f) continue;  // upright: a vertical ray runs along it
            // Where the vertical line meets the triangle's plane, and whether it is inside (x-z projection).
            const float y = a.y - (n.x * (point.x - a.x) + n.z * (point.z - a.z)) / n.y;
            if (!(y > point.y && y < nearest)) continue;
            auto side = [&](const glm::vec3& p, const glm::vec3& q) {
                return (q.x - p.x) * (point.z - p.z) - (q.z - p.z) * (point.x - p.x);
            };
            const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
            if ((s0 < 0 || s1 < 0 || s2 < 0) && (s0 > 0 || s1 > 0 || s2 > 0)) continue;
            nearest = y;
            facesUp = n.y > 0.0f;
        }
    if (nearest == INFINITY) return Above::Sky;
    return facesUp ? Above::SolidTop : Above::Ceiling;
}

// The lights above the centre, inside the bounds. Under a ceiling they stay
// there (a room lit from within). Otherwise the first, which does not fall off
// with distance, rises until its cone covers the footprint, and the second,
// which does, rises only out of a closed object, just above its top.
void placeLights(SceneFileContents& c) {
    for (int i = 0; i < 2; ++i) {
        glm::vec3 position = SceneFraming::lightPosition(c.boundsMin, c.boundsMax, i);
        const Above above = whatIsAbove(c.pieces, position);
        if (above != Above::Ceiling && i == 0)
            position.y = SceneFraming::heightCoveringFootprint(c.boundsMin, c.boundsMax);
        else if (above == Above::SolidTop)
            position.y = SceneFraming::heightAboveTop(c.boundsMin, c.boundsMax);
        c.lightPositions[i] = position;
    }
}

const aiNode* findNode(const aiNode* node, const aiString& name) {
    if (!node) return nullptr;
    if (node->mName == name) return node;
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        if (const aiNode* found = findNode(node->mChildren[c], name)) return found;
    return nullptr;
}

glm::mat4 nodeToWorld(const aiNode* node) {
    glm::mat4 m(1.0f);
    for (; node; node = node->mParent) m = toGlm(node->mTransformation) * m;
    return m;
}

// The file's first camera, placed like the geometry: its own frame (position,
// look-at, up) in its node's space, then the node's transform and the
// placement, with the scale taken out of the axes again.
bool isGltf(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& ch : extension) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return extension == "gltf" || extension == "glb";
}

// The vertical angle in degrees. The importer's glTF reader hands over the
// vertical angle times the aspect ratio; its other readers half the horizontal angle.
float verticalAngleOf(const aiCamera& camera, bool gltf) {
    const float aspect = camera.mAspect > 0.0f ? camera.mAspect : 1280.0f / 768.0f;
    const float radians =
        gltf ? camera.mHorizontalFOV / aspect : 2.0f * std::atan(std::tan(camera.mHorizontalFOV) / aspect);
    return radians * 57.29578f;
}

void takeFirstCamera(const aiScene& scene, bool gltf, SceneFileContents& c) {
    if (scene.mNumCameras == 0) return;
    const aiCamera& camera = *scene.mCameras[0];
    // The glTF reader repeats the node's translation as the camera's own position.
    const glm::vec3 eye =
        gltf ? glm::vec3(0.0f) : glm::vec3(camera.mPosition.x, camera.mPosition.y, camera.mPosition.z);
    const glm::vec3 look(camera.mLookAt.x, camera.mLookAt.y, camera.mLookAt.z);
    const glm::vec3 up(camera.mUp.x, camera.mUp.y, camera.mUp.z);
    if (glm::length(look) == 0.0f || glm::length(up) == 0.0f) return;
    const glm::mat4 local = glm::inverse(glm::lookAt(eye, eye + look, up));
    glm::mat4 pose = placement(c) * nodeToWorld(findNode(scene.mRootNode, camera.mName)) * local;
    for (int axis = 0; axis < 3; ++axis) pose[axis] = glm::vec4(glm::normalize(glm::vec3(pose[axis])), 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(pose[i][j])) return;
    c.hasCamera = true;
    c.cameraPose = pose;
    const float fovy = verticalAngleOf(camera, gltf);
    if (fovy > 10.0f && fovy < 90.0f) c.cameraFovyDegrees = fovy;
}

std::string seconds(double s) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << s << " s";
    return out.str();
}

// Null when the importer cannot read the file; `*polygons` is 0 when it holds
// no face with three or more corners (then it is not post-processed).
const aiScene* importScene(Assimp::Importer& importer, const std::string& path, long* dropped, long* polygons) {
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, droppedPrimitives);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, smoothingLimitDegrees);
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) return nullptr;
    // The importer owns the scene and lets its post-processing change it; so may we, first.
    *dropped = dropNonFiniteVertices(*const_cast<aiScene*>(scene));
    *polygons = polygonCount(*scene);
    if (*polygons == 0) return scene;
    return importer.ApplyPostProcessing(sceneImportFlags);
}

}  // namespace

float SceneFileContents::extent() const {
    const glm::vec3 size = boundsMax - boundsMin;
    return std::max(size.x, std::max(size.y, size.z));
}

bool SceneFile::read(const std::string& path, float requestedScale, SceneFileContents* c, std::string* error) {
    if (!fileExists(path)) {
        *error = "the scene file " + quoted(path) + " does not exist or cannot be read";
        return false;
    }
    if (isNestedTooDeeplyToImport(path)) {
        *error = "the scene file " + quoted(path) + " nests its elements deeper than " +
                 std::to_string(kMaxImportNesting) + " levels";
        return false;
    }
    std::string crash;
    Stopwatch probeTime;
    if (!importerSurvives(path, &crash)) {
        *error = "the scene file " + quoted(path) + " cannot be imported: " + crash;
        return false;
    }
    probeTime.stop();
    std::cout << "SceneFile: " << path << " parsed once by the import probe in "
              << seconds(std::chrono::duration<double>(probeTime.elapsed()).count()) << std::endl;
    Stopwatch importTime;
    ProgressLine progress("SceneFile: importing " + path);
    Assimp::Importer importer;
    importer.SetProgressHandler(new ImportProgress(progress));  // the importer owns and deletes it
    long dropped = 0, polygons = 0;
    const aiScene* scene = importScene(importer, path, &dropped, &polygons);
    if (scene && polygons == 0) {
        *error = "the scene file " + quoted(path) + " holds no triangles (only points or lines, or nothing)";
        return false;
    }
    if (!scene) {
        *error =
            "the scene file " + quoted(path) + " cannot be imported: " + std::string(importer.GetErrorString());
        return false;
    }
    c->droppedVertices = dropped;
    if (dropped > 0)
        std::cout << "SceneFile: dropped " << dropped << " vertices of " << path
                  << " whose coordinates are not finite, with the faces that use them" << std::endl;

    const std::vector<int> registryIndices = SceneMaterials::registerAll(*scene, path, c);
    PieceCollector collector(*scene, registryIndices);
    if (scene->mRootNode) collector.collect(*scene->mRootNode, glm::mat4(1.0f));
    if (collector.triangleCount == 0) {
        *error = "the scene file " + quoted(path) + " holds no triangles (only points or lines, or nothing)";
        return false;
    }
    c->pieces = std::move(collector.pieces);
    c->triangleCount = collector.triangleCount;
    placePieces(*c, collector.boundsMin, collector.boundsMax, requestedScale);
    takeFirstCamera(*scene, isGltf(path), *c);
    placeLights(*c);
    importTime.stop();
    progress.finish(std::to_string(c->triangleCount) + " triangles in " + std::to_string(c->pieces.size()) +
                    " pieces, imported in " +
                    seconds(std::chrono::duration<double>(importTime.elapsed()).count()));
    std::cout << "SceneFile: scale factor " << c->scale << (requestedScale > 0.0f ? " (--scene-scale)" : "")
              << ": the scene is " << c->extent() << " units across" << std::endl;
    return true;
}
