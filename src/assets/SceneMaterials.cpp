/*
 * Turns the materials of an imported scene into registry records and returns one registry index
 * per material, which the mesh collector looks up by the mesh's material index. Each material is
 * first described as flat, glowing or textured, with flat as the fallback. The description is then
 * added to the DataManager's shared list while there is room, or mapped to the closest record this
 * file already uses. Textures are loaded through the TextureManager while describing, so even a
 * material that ends up merged has its texture loaded.
 */
#include "assets/SceneMaterials.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include <assimp/material.h>
#include <assimp/scene.h>

#include "assets/DataManager.h"
#include "assets/MaterialDescription.h"
#include "assets/ModelPaths.h"
#include "assets/SceneFile.h"
#include "assets/TextureManager.h"
#include "gl/DeferredGeometryShader.h"

static_assert(SceneMaterials::materialTableCapacity == DeferredGeometryShader::materialCapacity,
              "the scene's materials fit the shaders' material block");

namespace {

// Brightness a glowing material reaches for an emissive colour of full strength.
const float glowOfFullEmission = 4.0f;
// Emission at or below this counts as none, which also keeps the division by strength in describe
// away from zero.
const float noEmission = 0.01f;

std::string nameOf(const aiMaterial& material) {
    aiString name;
    return material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS ? std::string(name.C_Str()) : std::string();
}

// The base colour of a metal-rough file, else the diffuse colour, else a light grey.
aiColor4D baseColourOf(const aiMaterial& material) {
    aiColor4D colour(0.6f, 0.6f, 0.6f, 1.0f);
    if (material.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS) return colour;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) return colour;
    return aiColor4D(0.6f, 0.6f, 0.6f, 1.0f);
}

// Tries the base colour slot before the diffuse one and takes the first texture of a slot; on
// false the material keeps its plain colour.
bool baseTexturePathOf(const aiMaterial& material, aiString* path) {
    for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE})
        if (material.GetTextureCount(type) > 0 && material.GetTexture(type, 0, path) == AI_SUCCESS) return true;
    return false;
}

// Clears the texture as well, but leaves phongExponent alone, so describe can fall back to grey
// without losing the shininess.
void makeFlat(MaterialDescription& d, float r, float g, float b) {
    d.type = MaterialType::FlatColour;
    d.diffuseTexture = TextureDescription();
    packColour(d.diffuseRGBA, r, g, b, 0);
}

int colourDistance(const MaterialDescription& a, const MaterialDescription& b) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) sum += std::abs(int(a.diffuseRGBA[k]) - int(b.diffuseRGBA[k]));
    return sum;
}

bool registered(const MaterialDescription& d) {
    for (const MaterialDescription& r : DataManager::instance()->materialDescriptions)
        if (DataManager::sameMaterial(r, d)) return true;
    return false;
}

}  // namespace

namespace {

// A texture held in the file ("*0", or a name the file embeds) in compressed
// form is decoded from its bytes, keyed by the model and the name; one in raw
// texels, which no format in use stores, is not read.
TextureDescription loadEmbedded(const aiTexture& texture, const std::string& key) {
    // A height of 0 marks compressed data, and mWidth is then its size in bytes, not texels.
    if (texture.mHeight != 0) return TextureDescription();
    return TextureManager::instance()->loadTextureFromMemory(
        key, reinterpret_cast<const unsigned char*>(texture.pcData), texture.mWidth);
}

}  // namespace

MaterialDescription SceneMaterials::describe(const aiMaterial& material, const aiScene& scene,
                                             const std::string& modelPath) {
    MaterialDescription d;
    const aiColor4D base = baseColourOf(material);
    makeFlat(d, base.r, base.g, base.b);
    float shininess = 100.0f;
    if (material.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && std::isfinite(shininess))
        d.phongExponent = shininess;
    else
        d.phongExponent = 100.0f;

    aiColor3D emissive(0.0f, 0.0f, 0.0f);
    material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
    const float strength = std::max(emissive.r, std::max(emissive.g, emissive.b));
    // The glow factor travels in phongExponent, replacing the shininess. Emissive (0.5, 0.25, 0)
    // gives colour (1, 0.5, 0) and factor 2; (2, 1, 0) gives the same colour and the capped factor
    // 4. Returning here means a glowing material's base texture is not loaded.
    if (strength > noEmission && std::isfinite(strength)) {
        // Glowing: the emissive colour at full brightness, its strength in the glow factor.
        const float s = std::min(strength, 1.0f);
        makeFlat(d, emissive.r / strength, emissive.g / strength, emissive.b / strength);
        d.type = MaterialType::Glowing;
        d.phongExponent = glowOfFullEmission * s;
        return d;
    }

    aiString texture;
    if (!baseTexturePathOf(material, &texture)) return d;
    const aiTexture* embedded = scene.GetEmbeddedTexture(texture.C_Str());
    // Embedded names such as "*0" recur between models, so the model path in front keeps their
    // keys apart.
    const std::string path =
        embedded ? modelPath + texture.C_Str() : resolveAgainstModel(modelPath, texture.C_Str());
    // A texture that does not read: flat grey.
    const TextureDescription loaded =
        embedded ? loadEmbedded(*embedded, path) : TextureManager::instance()->loadTexture(path);
    if (loaded.width == 0) {
        std::cerr << "SceneFile: warning: the texture '" << path << "' of material '" << nameOf(material)
                  << "' cannot be read; the material is flat grey" << std::endl;
        makeFlat(d, SceneFile::flatGrey, SceneFile::flatGrey, SceneFile::flatGrey);
        return d;
    }
    d.type = MaterialType::Textured;
    d.diffuseTexture = loaded;
    return d;
}

// The penalty of 1000 for another type outweighs colour: a same-type record at distance 300 beats
// an identical colour of another type. Ties go to the earlier candidate, and an empty list yields
// index 0.
int SceneMaterials::nearest(const MaterialDescription& d, const std::vector<int>& candidates) {
    const std::vector<MaterialDescription>& table = DataManager::instance()->materialDescriptions;
    int best = candidates.empty() ? 0 : candidates.front();
    long bestScore = std::numeric_limits<long>::max();
    for (int index : candidates) {
        const MaterialDescription& r = table[size_t(index)];
        const long score = (r.type == d.type ? 0 : 1000) + colourDistance(r, d);
        if (score < bestScore) {
            bestScore = score;
            best = index;
        }
    }
    return best;
}

std::vector<int> SceneMaterials::registerAll(const aiScene& scene, const std::string& modelPath,
                                             SceneFileContents* contents) {
    DataManager* registry = DataManager::instance();
    // 100 - 2 = 98, counted over the whole registry, so records made before this file use up room
    // too.
    const size_t room = size_t(materialTableCapacity - reservedRecords);
    std::vector<int> indices, ownRecords;
    for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
        const MaterialDescription d = describe(*scene.mMaterials[i], scene, modelPath);
        // A description that matches an existing record passes even when the room is used up.
        if (registered(d) || registry->materialDescriptions.size() < room) {
            const int index = registry->addMaterialDescription(d);
            indices.push_back(index);
            // Several materials can share one record, so each index is listed once as a merge
            // candidate.
            if (std::find(ownRecords.begin(), ownRecords.end(), index) == ownRecords.end())
                ownRecords.push_back(index);
            continue;
        }
        indices.push_back(nearest(d, ownRecords));
        // Counts up from the caller's value, so contents must arrive with this at zero.
        ++contents->mergedMaterials;
    }
    contents->materialCount = int(scene.mNumMaterials);
    if (contents->mergedMaterials > 0)
        std::cout << "SceneFile: " << modelPath << " has " << scene.mNumMaterials
                  << " materials; the material table holds " << materialTableCapacity << ", so "
                  << contents->mergedMaterials << " of them take the nearest material already in it" << std::endl;
    return indices;
}
