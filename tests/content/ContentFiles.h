#pragma once
// Shared helpers of the content tests: where the content and the generator are,
// importing models the way the program does, and reading images.
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace content {

std::string dataPath(const std::string& relative);
// The generator built beside this test binary (build/tools/content/pyrelle-content).
std::string generatorPath();

struct Triangle {
    glm::vec3 a, b, c;
};

struct ImportedModel {
    bool imported = false;
    std::string error;
    std::size_t faces = 0;
    std::size_t nonTriangles = 0;
    std::size_t meshesWithoutTexCoords = 0;
    std::size_t meshesWithoutNormals = 0;
    std::size_t windingDisagreements = 0;  // triangles whose vertex normals face away from their winding
    std::vector<Triangle> triangles;
    std::vector<glm::vec3> vertices;
    std::vector<std::string> diffuseTextures;  // as stored in the model
};

// Imports with the program's model flags (smooth normals, pre-transform, sort by
// type, find degenerates, find invalid data, generate UVs; points and lines removed).
ImportedModel importModel(const std::string& path);

struct DecodedImage {
    bool decoded = false;
    int width = 0, height = 0, bitsPerPixel = 0;
    std::vector<unsigned char> rgba;  // bottom row first, as FreeImage stores it
    const unsigned char* texel(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};
DecodedImage decodeImage(const std::string& path);

// Nearest ray hit distance along dir from origin, or a negative value.
float nearestHit(const std::vector<Triangle>& triangles, glm::vec3 origin, glm::vec3 dir, float maxDistance);
// Separating-axis test of a triangle against an axis-aligned box.
bool triangleOverlapsBox(const Triangle& t, glm::vec3 boxMin, glm::vec3 boxMax);

std::string readFile(const std::string& path);
int runCommand(const std::string& command, std::string* output);

}  // namespace content
