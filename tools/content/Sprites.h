#pragma once
#include "Image.h"

// Point-sprite textures with alpha: the space dust and the three lens-flare
// elements. Colours are near-neutral so the flare vertices' colours tint them.
namespace Sprites {
Image dust(int size);
Image flareGlow(int size);
Image flareRing(int size);
Image flareIris(int size);
}  // namespace Sprites
