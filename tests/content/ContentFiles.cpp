/*
 * Turns content files into plain values that tests can check, and supplies geometry queries to run
 * on them. importModel flattens a model into world-space triangles plus counts of its defects, and
 * those triangles feed nearestHit and triangleOverlapsBox. Import, decoding and command failures
 * come back in the result instead of being thrown. No state is kept here between calls.
 */
#include "ContentFiles.h"

#include <FreeImage.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <glm/glm.hpp>

namespace fs = std::filesystem;

namespace content {

std::string dataPath(const std::string& relative) { return std::string(PYRELLE_DATA_DIR) + "/" + relative; }

// Found relative to the running executable, not the working directory: /b/tests/run gives
// /b/tools/content/pyrelle-content. read_symlink throws if the link cannot be read.
std::string generatorPath() {
    fs::path self = fs::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tools" / "content" / "pyrelle-content").string();
}

ImportedModel importModel(const std::string& path) {
    ImportedModel model;
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // PreTransformVertices bakes the node transforms into the vertices, so the loop below can read
    // the meshes without walking the node tree. SortByPType makes the point and line removal set
    // above take effect.
    const unsigned flags = aiProcess_GenSmoothNormals | aiProcess_PreTransformVertices | aiProcess_SortByPType |
                           aiProcess_FindDegenerates | aiProcess_FindInvalidData | aiProcess_GenUVCoords;
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene || !scene->mMeshes || scene->mNumMeshes == 0) {
        model.error = importer.GetErrorString();
        return model;
    }
    model.imported = true;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh->HasTextureCoords(0) || mesh->mNumVertices == 0) ++model.meshesWithoutTexCoords;
        if (!mesh->HasNormals()) ++model.meshesWithoutNormals;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            model.vertices.push_back({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            ++model.faces;
            // Such a face still counts in faces but yields no triangle, so the two totals can
            // differ.
            if (face.mNumIndices != 3) {
                ++model.nonTriangles;
                continue;
            }
            auto at = [&](int k) {
                const aiVector3D& p = mesh->mVertices[face.mIndices[k]];
                return glm::vec3(p.x, p.y, p.z);
            };
            Triangle t{at(0), at(1), at(2)};
            model.triangles.push_back(t);
            if (mesh->HasNormals()) {
                glm::vec3 winding = glm::cross(t.b - t.a, t.c - t.a);
                glm::vec3 normals(0.0f);
                for (int k = 0; k < 3; ++k) {
                    const aiVector3D& n = mesh->mNormals[face.mIndices[k]];
                    normals += glm::vec3(n.x, n.y, n.z);
                }
                // The cross product's length is twice the area, so slivers with no reliable
                // direction are skipped. A sum of normals at right angles to the face counts as a
                // disagreement too.
                if (glm::length(winding) > 1e-8f && glm::dot(winding, normals) <= 0.0f)
                    ++model.windingDisagreements;
            }
        }
    }
    // Materials without a diffuse texture add no entry, so positions in this list are not material
    // indices.
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString texture;
        if (scene->mMaterials[i]->GetTextureCount(aiTextureType_DIFFUSE) > 0 &&
            scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS)
            model.diffuseTextures.push_back(texture.C_Str());
    }
    return model;
}

DecodedImage decodeImage(const std::string& path) {
    DecodedImage image;
    // The file's signature decides the format; its name is consulted when the signature is not
    // recognised.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN) return image;
    FIBITMAP* bitmap = FreeImage_Load(format, path.c_str(), 0);
    if (!bitmap) return image;
    // Taken before conversion, since afterwards the depth is 32 whatever the source held.
    image.bitsPerPixel = int(FreeImage_GetBPP(bitmap));
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
    FreeImage_Unload(bitmap);
    if (!converted) return image;
    image.width = int(FreeImage_GetWidth(converted));
    image.height = int(FreeImage_GetHeight(converted));
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        // FreeImage stores scanlines bottom-up, so row 0 of rgba is the bottom of the picture. The
        // FI_RGBA offsets hide the platform's channel order.
        const BYTE* line = FreeImage_GetScanLine(converted, y);
        for (int x = 0; x < image.width; ++x) {
            unsigned char* out = &image.rgba[(std::size_t(y) * image.width + x) * 4];
            out[0] = line[x * 4 + FI_RGBA_RED];
            out[1] = line[x * 4 + FI_RGBA_GREEN];
            out[2] = line[x * 4 + FI_RGBA_BLUE];
            out[3] = line[x * 4 + FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(converted);
    image.decoded = true;
    return image;
}

// Returns the distance to the closest hit, or -1 for none. Distances are in multiples of dir's
// length, so pass a unit vector if maxDistance is in scene units.
float nearestHit(const std::vector<Triangle>& triangles, glm::vec3 origin, glm::vec3 dir, float maxDistance) {
    float best = -1.0f;
    for (const Triangle& t : triangles) {
        // Möller-Trumbore, two-sided.
        glm::vec3 e1 = t.b - t.a, e2 = t.c - t.a;
        glm::vec3 p = glm::cross(dir, e2);
        float det = glm::dot(e1, p);
        // A near-zero determinant means the ray runs parallel to the triangle. The sign is ignored
        // so both faces count: from (0.25, 0.25, 0) along +z, the triangle (0,0,5), (1,0,5),
        // (0,1,5) has det -1, yet gives u = v = 0.25 and d = 5.
        if (std::fabs(det) < 1e-12f) continue;
        float inv = 1.0f / det;
        glm::vec3 s = origin - t.a;
        float u = glm::dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        glm::vec3 q = glm::cross(s, e1);
        float v = glm::dot(dir, q) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        float d = glm::dot(e2, q) * inv;
        if (d >= 0.0f && d <= maxDistance && (best < 0.0f || d < best)) best = d;
    }
    return best;
}

// Separating axis test: the shapes are disjoint exactly when their projections part on one of 13
// axes, namely three box normals, the triangle's normal and nine edge cross products.
bool triangleOverlapsBox(const Triangle& t, glm::vec3 boxMin, glm::vec3 boxMax) {
    glm::vec3 centre = 0.5f * (boxMin + boxMax), half = 0.5f * (boxMax - boxMin);
    std::array<glm::vec3, 3> v{t.a - centre, t.b - centre, t.c - centre};
    auto separated = [&](glm::vec3 axis) {
        // Parallel edges give a near-zero axis whose projections are just rounding noise, so it
        // must not separate.
        if (glm::dot(axis, axis) < 1e-12f) return false;
        float p0 = glm::dot(v[0], axis), p1 = glm::dot(v[1], axis), p2 = glm::dot(v[2], axis);
        // The box's half-width along the axis. With half (1, 2, 3) and axis y it is 2: a triangle
        // starting at y = 2.5 is separated, one touching y = 2 still overlaps.
        float r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
    };
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::array<glm::vec3, 3> edges{v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    for (const glm::vec3& a : axes)
        if (separated(a)) return false;
    if (separated(glm::cross(edges[0], edges[1]))) return false;
    for (const glm::vec3& a : axes)
        for (const glm::vec3& e : edges)
            if (separated(glm::cross(a, e))) return false;
    return true;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the exit code, or -1 if the pipe fails or the command ends abnormally. output may be
// null, and is left untouched when the pipe cannot be opened.
int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    std::string text;
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // The output is drained before this wait, so a talkative command cannot block on a full pipe.
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace content
