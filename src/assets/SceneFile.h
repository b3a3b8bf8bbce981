#pragma once
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "assets/MeshVertex.h"

// One node of a user's model file with all of its meshes merged: vertices in
// the renderer's world space (the node hierarchy's transform, then the scene's
// scale), ready to become one static mesh. The arrays are allocated with array
// new, as Mesh::setupData takes them.
struct ScenePiece {
    std::string nodeName;
    std::unique_ptr<MeshVertex[]> vertices;
    std::unique_ptr<unsigned[]> indices;  // three per triangle
    int vertexCount = 0;
    int triangleCount = 0;
};

// What a model file given with --scene holds, placed in the renderer's range.
struct SceneFileContents {
    std::vector<ScenePiece> pieces;
    glm::vec3 boundsMin{0.0f};  // world bounds of every piece, after placing
    glm::vec3 boundsMax{0.0f};
    float scale = 1.0f;          // file units to world units
    glm::vec3 fileCentre{0.0f};  // the point of the file that lands on the world's (0, floor, 0)
    bool hasCamera = false;      // the file's first camera, placed like the geometry
    glm::mat4 cameraPose{1.0f};
    float cameraFovyDegrees = 70.0f;
    glm::vec3 lightPositions[2];  // where the two lights hang (see SceneFraming)
    long triangleCount = 0;
    long droppedVertices = 0;  // not finite coordinates
    int materialCount = 0;     // materials of the file
    int mergedMaterials = 0;   // of them, given a registered neighbour for want of table room

    // The largest side of the placed bounds.
    float extent() const;
};

// Reads a user's model file for --scene: imports it with the node hierarchy
// kept, registers its materials (base colour textures in the size-class
// arrays, flat colours, emissive materials as glowing ones), merges the meshes
// of each node into one piece in world space and scales everything so the
// scene's largest side is `targetExtent` units (or by the requested factor).
// Needs no GL context: meshes are made from the pieces later.
class SceneFile {
public:
    static constexpr float targetExtent = 30.0f;  // about the demo hall's size
    static constexpr float flatGrey = 0.5f;       // the colour of a material whose texture cannot be read

    // False, with `error` naming the file and saying why, when nothing can be
    // rendered from it. `requestedScale` <= 0 scales to targetExtent.
    static bool read(const std::string& path, float requestedScale, SceneFileContents* contents,
                     std::string* error);
};
