#pragma once
#include <string>
#include <utility>
#include <vector>

#include "MeshBuilder.h"
#include "ObjWriter.h"

// The small models: the crate of the boxes, the sun's sphere and the ship.
namespace Props {

// Exactly 1 x 1 x 1, centred on the origin, with slightly chamfered edges.
MeshBuilder buildCrate();
std::vector<ObjWriter::Material> crateMaterials();

// Unit radius, centred on the origin.
MeshBuilder buildSphere();
std::vector<ObjWriter::Material> sphereMaterials();

// Nose along +Y, top along +Z (the axes a steerable object flies by).
MeshBuilder buildShip();
std::vector<ObjWriter::Material> shipMaterials();
std::vector<std::pair<std::string, std::string>> shipMaterialFiles();

// Material files of the boxes, "MatSztuczka01" to "MatSztuczka08": name and text.
std::vector<std::pair<std::string, std::string>> boxMaterialFiles();

}  // namespace Props
