#pragma once

// Kinds of catalogue meshes. The values are fixed: callers store and pass them
// as numbers, and the catalogue keys its meshes by them.
enum class MeshType : int {
    Ship = 0,
    None = 1,
    Skybox = 2,
    SpaceDust = 3,
    LensFlare = 4,
    LowPolySphere = 5,
    Quad = 6,
};
