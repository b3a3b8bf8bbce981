/*
 * Keeps one process-wide list of materials and hands out list positions as indices, appending a
 * record only when a linear search finds no match.
 */
#include "assets/DataManager.h"

#include <cmath>

DataManager* DataManager::instance() {
    static DataManager registry;
    return &registry;
}

int DataManager::addMaterialDescription(const MaterialDescription& d) {
    for (std::size_t i = 0; i < materialDescriptions.size(); ++i)
        if (sameMaterial(materialDescriptions[i], d)) return int(i);
    materialDescriptions.push_back(d);
    return int(materialDescriptions.size() - 1);
}

// Matching is not transitive because of the shininess tolerance: 10.0 matches 10.0008 and that
// matches 10.0016, but the outer two differ, so registration order decides which index is found.
bool DataManager::sameMaterial(const MaterialDescription& a, const MaterialDescription& b) {
    return a.diffuseTexture.textureIndex == b.diffuseTexture.textureIndex &&
           a.diffuseTexture.textureArrayNo == b.diffuseTexture.textureArrayNo &&
           a.normalMapTexture.textureIndex == b.normalMapTexture.textureIndex &&
           a.normalMapTexture.textureArrayNo == b.normalMapTexture.textureArrayNo &&
           a.diffuseRGBA[0] == b.diffuseRGBA[0] && a.diffuseRGBA[1] == b.diffuseRGBA[1] &&
           a.diffuseRGBA[2] == b.diffuseRGBA[2] && a.diffuseRGBA[3] == b.diffuseRGBA[3] && a.type == b.type &&
           std::fabs(a.phongExponent - b.phongExponent) < 0.001f;
}
