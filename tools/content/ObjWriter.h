#pragma once
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "MeshBuilder.h"

// Wavefront OBJ and MTL text with fixed number formatting, so the same mesh
// always gives the same bytes.
namespace ObjWriter {

struct Material {
    std::string name;
    glm::vec3 diffuse{1.0f};
    float shininess = 20.0f;
    std::string diffuseTexture;  // relative to the model's folder; empty for a flat colour
};

std::string objText(const MeshBuilder& mesh, const std::string& materialLibrary, const std::string& objectName);
std::string mtlText(const std::vector<Material>& materials);

}  // namespace ObjWriter
