#pragma once
#include <string>
#include <vector>

struct aiMaterial;
struct aiScene;
struct MaterialDescription;
struct SceneFileContents;

// The materials of a user's model file in the material registry: a base
// colour texture goes into the size-class arrays (its path relative to the
// model's folder), a plain base colour becomes a flat material and an emissive
// colour a glowing one; a texture held inside the file (a .glb's images) is
// decoded from there. A texture that cannot be read leaves a warning naming
// it and a flat grey material. The table the shaders and kernels hold has room
// for materialTableCapacity records: once it is full, each further material
// takes the registered material of this file nearest to it (same kind first,
// then the closest colour), and the count of such merges is reported.
class SceneMaterials {
public:
    static constexpr int materialTableCapacity = 100;
    // Records kept free for what the scene adds after the file (the sun).
    static constexpr int reservedRecords = 2;

    // The registry index of every material of `scene`, in file order; fills
    // the material counts of `contents`.
    static std::vector<int> registerAll(const aiScene& scene, const std::string& modelPath,
                                        SceneFileContents* contents);

    static MaterialDescription describe(const aiMaterial& material, const aiScene& scene,
                                        const std::string& modelPath);
    // The index among `candidates` (registry indices) of the record nearest to `d`.
    static int nearest(const MaterialDescription& d, const std::vector<int>& candidates);
};
