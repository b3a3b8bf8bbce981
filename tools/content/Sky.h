#pragma once
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "Image.h"

// The three sky cube maps. Each is drawn from a single-scattering atmosphere with
// a sun, clouds of its own kind and the ground below the horizon.
namespace Sky {

enum class Weather { ClearDay, Storm, Sunset };

struct SkySet {
    std::string faceFiles[6];  // +X, -X, +Y, -Y, +Z, -Z, relative to the output folder
    glm::vec3 sunPosition;     // in the cube map's own frame
    Weather weather;
};

std::vector<SkySet> skySets();

// The cube map is drawn with the skybox turned 180 degrees about X, so a lookup
// direction (x, y, z) of the map is seen in the world direction (x, -y, -z).
glm::vec3 mapToWorld(glm::vec3 mapDirection);
// The lookup direction through the centre of texel (column, row) of a face;
// row 0 is the first row in memory (texture coordinate t = 0), as GL defines
// cube-map faces.
glm::vec3 texelDirection(int face, int column, int row, int size);

Image face(const SkySet& set, int face, int size);

// The value the renderer shows for a sky texel of value c is tonemap(3c);
// storing inverse(display) / 3 makes the sky appear with the display colours
// the sky model computes.
float rendererSkyTonemap(float c);
float storedValueForDisplay(float display);

}  // namespace Sky
