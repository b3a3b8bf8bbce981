#pragma once
// The two-level scene in the flat arrays the ray tracer reads: every piece's
// node records, Woop triangles and triangle indices concatenated, the soups'
// vertex data renumbered into one set of arrays, and one top-level node per
// piece whose matrix follows its object every frame.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "bvh/SceneAccelerationNode.h"

class SceneAccelerationStructure;

class SerialisedSceneAccelerationStructure {
public:
    // Takes ownership of the structure.
    explicit SerialisedSceneAccelerationStructure(SceneAccelerationStructure* structure);
    ~SerialisedSceneAccelerationStructure();
    SerialisedSceneAccelerationStructure(const SerialisedSceneAccelerationStructure&) = delete;
    SerialisedSceneAccelerationStructure& operator=(const SerialisedSceneAccelerationStructure&) = delete;

    // Concatenates every holder's arrays; once, after every holder has its BVH.
    void build();
    // Copies the holders' current world-to-object matrices into the nodes.
    void updateSceneAccelerationNodes();
    // Once the device holds its copy of the arrays: frees them here, and with
    // them what only served to make them (every holder's soup and hierarchy).
    // Keeps the top-level nodes and the holders' objects, which the frame
    // still reads. build() cannot run again afterwards.
    void releaseUploadedArrays();

    // Number of top-level nodes, full width (a scene may have 256 or more).
    uint32_t nodeCount() const { return uint32_t(sceneAccelerationNodes.size()); }

    SceneAccelerationStructure* structure;  // owned
    std::vector<unsigned char> nodes;
    std::vector<unsigned char> triWoop;
    std::vector<unsigned char> triIndex;
    std::vector<SceneAccelerationNode> sceneAccelerationNodes;
    std::vector<glm::ivec3> vertexIndices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    std::vector<int32_t> triangleMaterials;
};
