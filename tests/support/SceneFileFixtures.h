#pragma once
// Small model files for the --scene tests, written by the tests themselves.
#include <string>

#include <glm/glm.hpp>

namespace scene_fixtures {

// An uncompressed 32-bit TGA of one colour.
void writeSolidTga(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                   unsigned char b);

// A glTF 2.0 file (buffers inline) with, in its folder, red.tga and green.tga:
//   node "Left"   translation (-3.62132, 2.5, 0), scale 1.5: a quad with the red texture
//   node "Group"  translation (3, 2.5, 0), scale 1.5
//     node "Right"  rotation 45 degrees about Z: the same quad with the green texture
//   node "Lamp"   translation (0, 0.5, 0): a unit cube, emissive (1, 0.5, 0)
//   node "View"   translation (0, 2.5, 12): a camera looking down -Z, yfov 0.8 rad
// The quad spans (-1,-1,0) to (1,1,0) facing +Z. The file's footprint is
// centred on the origin and its lowest point (the cube's base) is at height 0,
// so the placement only scales it.
struct TwoQuadsAndALamp {
    static constexpr float yfov = 0.8f;
    static constexpr float extent = 2.0f * 5.12132f;  // the largest side, along X
    static glm::vec3 leftCentre() { return {-3.62132f, 2.5f, 0.0f}; }
    static glm::vec3 rightCentre() { return {3.0f, 2.5f, 0.0f}; }
    // The quad's corner (1, 1, 0) of "Right": turned to (0, sqrt 2, 0), scaled, moved.
    static glm::vec3 rightTopCorner() { return {3.0f, 2.5f + 1.5f * 1.41421356f, 0.0f}; }
    static glm::vec3 lampFront() { return {0.0f, 0.5f, 0.5f}; }
    static glm::vec3 camera() { return {0.0f, 2.5f, 12.0f}; }
};
// Where the two images go: files beside scene.gltf, data URIs inside it, or
// the binary chunk of scene.glb (one file holding the buffer and the images).
enum class Images { Beside, AsDataUris, InBinaryFile };
// Writes the file into `folder` and returns its path.
std::string writeTwoQuadsAndALamp(const std::string& folder, Images images = Images::Beside);

// An OBJ with its MTL: two quads side by side, one with the texture
// textures/blue.tga (relative to the model's folder, written too), one whose
// texture textures/missing.tga does not exist. Returns the OBJ's path.
std::string writeObjWithTextures(const std::string& folder);

// A box from (0,0,0) to (size, size / 3, size / 2) as an OBJ, in one colour:
// a closed object, or with `inwards` a room whose faces look inside.
std::string writeBox(const std::string& path, float size, bool inwards = false);

// An OBJ with `count` quads, each with a material of its own colour.
std::string writeManyMaterials(const std::string& folder, int count);

}  // namespace scene_fixtures
