#pragma once
#include "assets/MeshVertex.h"

// Built-in geometry generators. The first three hand over client arrays
// (array new, owned by the caller); the lens flare builds its own vertex array.

// A cube of side 1000 around the origin, every triangle counter-clockwise seen from inside.
void setupSkyboxGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                         int* numElements, int* indicesPerElement);
// A square over normalised device coordinates in the z = 0 plane, facing +z.
void setupQuadGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                       int* numElements, int* indicesPerElement);
// 20000 random points: position, drift direction and age/size parameters.
void setupSpaceDustGeometry(MeshVertex** vertices, long* vertexBytes, unsigned** indices, long* indexBytes,
                            int* numElements, int* indicesPerElement);
// Ten flare sprites along local x from -1 to +1.
void setupLensFlareGeometry(unsigned* vertexArray, int* numElements, int* indicesPerElement);
