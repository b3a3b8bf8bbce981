#pragma once
#include <string>
#include <vector>

#include "MeshBuilder.h"
#include "ObjWriter.h"

// The static column hall and its collision boundary.
namespace Hall {

struct TextureFile {
    std::string fileName;  // beside the model
    int size;
    enum Kind { CourtFloor, GalleryFloor, Ashlar, Travertine, WhiteMarble, GreenMarble, Wood } kind;
};

MeshBuilder buildHall();
std::vector<ObjWriter::Material> hallMaterials();
std::vector<TextureFile> hallTextures();

// Floor, walls and lid around the whole hall; never drawn.
MeshBuilder buildBoundary();
std::vector<ObjWriter::Material> boundaryMaterials();

// Material files of the hall's materials: name and text.
std::vector<std::pair<std::string, std::string>> hallMaterialFiles();

}  // namespace Hall
