#pragma once
#include "Image.h"

// Procedural diffuse textures of the demo models. Every one tiles seamlessly
// (the renderer repeats textures), except the crate, which maps one face.
namespace MaterialTextures {
Image courtFloor(int size);    // one 3.2 m bay of opus sectile paving
Image galleryFloor(int size);  // 1.6 m of chequered tiles
Image ashlar(int size);        // 2.4 m of sandstone block courses
Image travertine(int size);    // 2.4 m of banded travertine
Image whiteMarble(int size);
Image greenMarble(int size);
Image woodCeiling(int size);  // planks along u
Image crate(int size);
Image shipHull(int size);
}  // namespace MaterialTextures
