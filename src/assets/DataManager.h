#pragma once
#include <vector>

#include "assets/MaterialDescription.h"

// The program-wide material registry. A record's position in
// `materialDescriptions` is its material index, carried by vertices, written
// into the G-buffer and used on the device; records are never removed or
// changed, so indices stay valid.
class DataManager {
public:
    static DataManager* instance();

    // Index of the first registered record equal to `d`, else `d` appended.
    int addMaterialDescription(const MaterialDescription& d);

    // Texture sizes are not compared; shininess matches within 0.001.
    static bool sameMaterial(const MaterialDescription& a, const MaterialDescription& b);

    std::vector<MaterialDescription> materialDescriptions;
};
