#pragma once
// How the ray tracer shades a hit: the triangle's interpolated normal in world
// space, its material's colour and glow, and the constants that place the
// rays and the shading points. Shared by the one-ray-at-a-time path and the
// waves, so that both compute the same bytes.
#include <cstdint>

#include <glm/glm.hpp>

#include "assets/MaterialDescription.h"
#include "bvh/BvhTraversal.h"
#include "cuda/CommonDefs.h"
#include "cuda/ShadingRecords.h"

namespace hitshading {

using namespace device;

constexpr float kDepthCodeFactor = texel::kDepthCodesPerUnit;
constexpr float kMacroDepthScale = 100.0f;
constexpr float kStartOffset = 0.0003f;
constexpr float kPullBack = 0.005f;
constexpr float kPushOut = 0.014f;
// A triangle whose material index the table does not hold shows as the
// G-buffer's invalid material does: magenta, whatever the lights do.
constexpr float3 kInvalidMaterialColour{1.0f, 0.0f, 1.0f};

inline RayCastTexel* rayCastTexelAt(RayCastTexel* buffer, uint64_t pitch, int x, int y) {
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) + pitch * uint64_t(y)) + x;
}

inline const MaterialDescription* materialAt(int64_t index) {
    const MaterialDescription* table = g_materials;
    if (!table || index < 0 || index >= int64_t(kMaterialCount)) return nullptr;
    return &table[index];
}

inline bool isMacroMaterial(int materialIndex) {
    const MaterialDescription* material = materialAt(uint32_t(materialIndex));
    return material && material->type == MaterialType::Macro;
}

inline float3 rgbOf(const MaterialDescription& material) {
    return make_float3(material.diffuseRGBA[0] * (1.0f / 255.0f), material.diffuseRGBA[1] * (1.0f / 255.0f),
                       material.diffuseRGBA[2] * (1.0f / 255.0f));
}

// What the nearest hit so far looks like: its world-space normal, colour and glow.
struct HitSurface {
    float3 normal{0.0f, 0.0f, 0.0f};
    float3 colour{0.0f, 0.0f, 0.0f};
    float glow = 0.0f;
    bool invalidMaterial = false;
    // A mirror keeps the colour of the hit shaded before it (along the same
    // ray, in an earlier node): its colour is not its own.
    bool keptColour = false;
};

// The colour of a textured material at texture coordinate (s, t): the reduced
// texture of its size class, wrapped and linearly filtered; white for a size
// class the device has no array for.
inline float3 texturedColour(const MaterialDescription& material, float s, float t) {
    const int sizeClass = material.diffuseTexture.textureArrayNo;
    if (sizeClass < 0 || sizeClass > 3) return make_float3(1.0f, 1.0f, 1.0f);
    const float4 texel = tex2DLayered(gt_textures[sizeClass], s, t, material.diffuseTexture.textureIndex);
    return make_float3(texel.x, texel.y, texel.z);
}

// The vertex data of the triangle in `slot`: its shading record while the
// records stand for the published arrays, else those arrays themselves.
struct HitTriangle {
    const float* normals[3];
    const float* texCoords[3];
    int64_t material;
};

inline HitTriangle hitTriangle(int32_t slot) {
    // A slot no record holds shades as an invalid material does when any of
    // the five arrays it would be shaded from instead is missing.
    static const ShadingRecord noTriangle{{}, {}, -1};
    const ShadingRecord* record = shadingRecordOf(slot);
    if (!record && !(gd_triIndices && gd_vertexIndices && gd_normals && gd_texCoords && gd_triangleMaterials))
        record = &noTriangle;
    if (record)
        return {{record->normals, record->normals + 3, record->normals + 6},
                {record->texCoords, record->texCoords + 2, record->texCoords + 4},
                record->material};
    const int32_t triangle = gd_triIndices[slot];
    const int32_t* vertices = gd_vertexIndices + 3 * int64_t(triangle);
    return {{gd_normals + 3 * int64_t(vertices[0]), gd_normals + 3 * int64_t(vertices[1]),
             gd_normals + 3 * int64_t(vertices[2])},
            {gd_texCoords + 2 * int64_t(vertices[0]), gd_texCoords + 2 * int64_t(vertices[1]),
             gd_texCoords + 2 * int64_t(vertices[2])},
            gd_triangleMaterials[triangle]};
}

// Normal, colour and glow of the hit in `slot` at barycentrics (a, b), with the
// matrix of the top-level node the hit belongs to.
inline void shadeHit(const glm::mat4& worldToObject, const BvhTraversal::Hit& hit, HitSurface& surface) {
    const HitTriangle triangle = hitTriangle(hit.slot);
    const float w0 = hit.a, w1 = hit.b, w2 = 1.0f - hit.a - hit.b;

    const float* n0 = triangle.normals[0];
    const float* n1 = triangle.normals[1];
    const float* n2 = triangle.normals[2];
    const glm::vec3 objectNormal(w0 * n0[0] + w1 * n1[0] + w2 * n2[0], w0 * n0[1] + w1 * n1[1] + w2 * n2[1],
                                 w0 * n0[2] + w1 * n1[2] + w2 * n2[2]);
    // Normals go to world space through the transpose of the 3 x 3 part.
    const glm::vec3 worldNormal = glm::transpose(glm::mat3(worldToObject)) * objectNormal;
    surface.normal = make_float3(worldNormal.x, worldNormal.y, worldNormal.z);

    const MaterialDescription* material = materialAt(triangle.material);
    surface.invalidMaterial = material == nullptr;
    surface.keptColour = false;
    if (!material) return;
    switch (material->type) {
    case MaterialType::Textured: {
        const float* t0 = triangle.texCoords[0];
        const float* t1 = triangle.texCoords[1];
        const float* t2 = triangle.texCoords[2];
        surface.colour =
            texturedColour(*material, w0 * t0[0] + w1 * t1[0] + w2 * t2[0], w0 * t0[1] + w1 * t1[1] + w2 * t2[1]);
        surface.glow = 0.0f;
        break;
    }
    case MaterialType::FlatColour:
    case MaterialType::Macro:
        surface.colour = rgbOf(*material);
        surface.glow = 0.0f;
        break;
    case MaterialType::Glowing:
        surface.colour = rgbOf(*material);
        surface.glow = material->phongExponent;
        break;
    default:  // a mirror keeps the colour it had
        surface.glow = 0.0f;
        surface.keptColour = true;
        break;
    }
}

}  // namespace hitshading
