#include "cuda/RayTraceKernel.h"

#include "assets/MaterialDescription.h"
#include "bvh/SceneAccelerationNode.h"
#include "cuda/CommonDefs.h"
#include "cuda/DirectLight.h"
#include "cuda/HemisphereSample.h"
#include "cuda/SceneWalk.h"
#include "cuda/ShadingRecords.h"
#include "cuda/TemporalAccumulationKernel.h"
#include "cuda/TopLevelBounds.h"

using namespace device;

namespace {

constexpr float kDepthCodeFactor = texel::kDepthCodesPerUnit;
constexpr float kMacroDepthScale = 100.0f;
constexpr float kStartOffset = 0.0003f;
constexpr float kPullBack = 0.005f;
constexpr float kPushOut = 0.014f;
// A triangle whose material index the table does not hold shows as the
// G-buffer's invalid material does: magenta, whatever the lights do.
constexpr float3 kInvalidMaterialColour{1.0f, 0.0f, 1.0f};

RayCastTexel* rayCastTexelAt(RayCastTexel* buffer, uint64_t pitch, int x, int y) {
    return reinterpret_cast<RayCastTexel*>(reinterpret_cast<unsigned char*>(buffer) + pitch * uint64_t(y)) + x;
}

const MaterialDescription* materialAt(int64_t index) {
    const MaterialDescription* table = g_materials;
    if (!table || index < 0 || index >= int64_t(kMaterialCount)) return nullptr;
    return &table[index];
}

bool isMacroMaterial(int materialIndex) {
    const MaterialDescription* material = materialAt(uint32_t(materialIndex));
    return material && material->type == MaterialType::Macro;
}

float3 rgbOf(const MaterialDescription& material) {
    return make_float3(material.diffuseRGBA[0] * (1.0f / 255.0f), material.diffuseRGBA[1] * (1.0f / 255.0f),
                       material.diffuseRGBA[2] * (1.0f / 255.0f));
}

// What the nearest hit so far looks like: its world-space normal, colour and glow.
struct HitSurface {
    float3 normal{0.0f, 0.0f, 0.0f};
    float3 colour{0.0f, 0.0f, 0.0f};
    float glow = 0.0f;
    bool invalidMaterial = false;
};

// The colour of a textured material at texture coordinate (s, t): the reduced
// texture of its size class, wrapped and linearly filtered; white for a size
// class the device has no array for.
float3 texturedColour(const MaterialDescription& material, float s, float t) {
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

HitTriangle hitTriangle(int32_t slot) {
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
void shadeHit(const glm::mat4& worldToObject, const BvhTraversal::Hit& hit, HitSurface& surface) {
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
    if (!material) return;
    switch (material->type) {
        case MaterialType::Textured: {
            const float* t0 = triangle.texCoords[0];
            const float* t1 = triangle.texCoords[1];
            const float* t2 = triangle.texCoords[2];
            surface.colour = texturedColour(*material, w0 * t0[0] + w1 * t1[0] + w2 * t2[0],
                                            w0 * t0[1] + w1 * t1[1] + w2 * t2[1]);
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
            break;
    }
}

}  // namespace

uint16_t rayCastDepthCode(float depth, bool macroMaterial) {
    float code = depth * (macroMaterial ? kMacroDepthScale : 1.0f) * kDepthCodeFactor;
    if (!(code >= 0.0f)) return 0;
    if (code >= 65535.0f) return 65535;
    return uint16_t(code);
}

float3 rtForColour(const float4& origin, const float3& direction, const TopLevelBounds* bounds) {
    const glm::vec3 worldOrigin(origin.x, origin.y, origin.z);
    const glm::vec3 worldDirection(direction.x, direction.y, direction.z);
    const glm::vec3 worldInverse(BvhTraversal::reciprocalOfClamped(direction.x),
                                 BvhTraversal::reciprocalOfClamped(direction.y),
                                 BvhTraversal::reciprocalOfClamped(direction.z));
    BvhTraversal::Hit hit;
    HitSurface surface;
    const uint32_t nodeCount = gd_sceneAccelerationNodeCount;
    const SceneAccelerationNode* nodes = gd_serialisedSceneAccelerationNodes;
    for (uint32_t n = 0; n < nodeCount; ++n) {
        if (bounds && !bounds->mayHit(n, worldOrigin, worldInverse, hit.t)) continue;
        const SceneAccelerationNode& node = nodes[n];
        const BvhTraversal::Ray ray = BvhTraversal::makeObjectRay(node.worldToObject, worldOrigin, worldDirection);
        const float before = hit.t;
        walkUploadedHierarchy(node.nodeOffset, ray, hit);
        if (hit.t < before && hit.t < kMissDistance) shadeHit(node.worldToObject, hit, surface);
    }
    if (!(hit.t < kMissDistance)) return kSkyColour;
    if (surface.invalidMaterial) return kInvalidMaterialColour;

    const float back = hit.t - kPullBack;
    const float4 Q = make_float4(origin.x + direction.x * back + kPushOut * surface.normal.x,
                                 origin.y + direction.y * back + kPushOut * surface.normal.y,
                                 origin.z + direction.z * back + kPushOut * surface.normal.z, 1.0f);
    const float3 direct = directlight::lightSurface(Q, surface.normal, surface.colour, false);
    return surface.colour * surface.glow + direct;
}

float3 rtForColour(const float4& origin, const float3& direction) { return rtForColour(origin, direction, nullptr); }

template <int K>
void rayTraceBlock(int bx, int by, const TopLevelBounds* bounds) {
    const int W = g_uniforms->width, H = g_uniforms->height;
    const int x = 2 * bx, y = 2 * by;
    if (x >= W || y >= H) return;
    const GeometryTexel texel = surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
    float4 P;
    int materialIndex;
    float3 N;
    float D;
    unpackGeomData(texel, x, y, &P, &materialIndex, &N, nullptr, &D);

    RayCastTexel out;
    out.x = texel.y & 0x00FFFFFFu;  // the G-buffer's normal bytes
    out.y = uint32_t(rayCastDepthCode(D, isMacroMaterial(materialIndex))) << 16;
    RayCastTexel* target = rayCastTexelAt(gd_rayCastResults1, gd_rayCastResults1_pitch, bx, by);
    if (uint32_t(materialIndex) == kSkyMaterialIndex) {
        *target = out;
        return;
    }

    const float4 O = make_float4(P.x + kStartOffset * N.x, P.y + kStartOffset * N.y, P.z + kStartOffset * N.z, 1.0f);
    float3 T, B;
    hemisphere::tangentFrame(N, &T, &B);
    const size_t pixel = tracedPixelIndex(bx, by, W);
    curandStateScrambledSobol32* radius = gd_sobolRandomNumbersStates + pixel;
    curandStateScrambledSobol32* azimuth =
        gd_sobolRandomNumbersStates + size_t(tracedColumns(W)) * size_t(tracedRows(H)) + pixel;
    float3 sum = make_float3(0.0f, 0.0f, 0.0f);
    // Frame mode gives sample k its own sector; the temporal mode lets the
    // pixel's Sobol points, which continue from frame to frame, spread the
    // samples over the whole circle (fixed sectors would take every K-th point
    // of a sequence, whose two dimensions then move together).
    const bool sectors = !g_samplesSpanFrames;
    for (int k = 0; k < K; ++k) {
        const float u1 = curand_uniform(radius);
        const float u2 = curand_uniform(azimuth);
        const float3 direction = sectors ? hemisphere::sampleDirection(N, T, B, u1, u2, k, K)
                                         : hemisphere::sampleDirection(N, T, B, u1, u2, 0, 1);
        sum += rtForColour(O, direction, bounds);
    }
    constexpr float kInverseK = 1.0f / float(K);
    // The temporal mode accumulates the unclamped mean; frame mode has no buffer for it.
    if (float4* samples = gd_indirectSamples)
        samples[pixel] = make_float4(sum.x * kInverseK, sum.y * kInverseK, sum.z * kInverseK, 0.0f);
    const uint32_t red = uint32_t(saturate(sum.x * kInverseK) * 255.0f);
    const uint32_t green = uint32_t(saturate(sum.y * kInverseK) * 255.0f);
    const uint32_t blue = uint32_t(saturate(sum.z * kInverseK) * 255.0f);
    out.x |= red << 24;
    out.y |= green | (blue << 8);
    *target = out;
}

template <int K>
cudaError launchRayTraceKernelWithSamples(int width, int height) {
    dim3 block(16, 8, 1);
    dim3 grid((unsigned(width / 2) + 15) / 16, (unsigned(height / 2) + 7) / 8, 1);
    // The node matrices may have moved since the last launch: box them anew.
    static TopLevelBounds bounds;
    bounds.build(gd_serialisedSceneAccelerationNodes, gd_sceneAccelerationNodeCount);
    const TopLevelBounds* shared = &bounds;
    return launch(grid, block, [shared](const ThreadContext& t) { rayTraceBlock<K>(t.globalX(), t.globalY(), shared); });
}

bool isTemporalSampleCount(int samples) {
    for (int count : kTemporalSampleCounts)
        if (samples == count) return true;
    return false;
}

cudaError launchRayTraceKernelWithSampleCount(int samples, int width, int height) {
    switch (samples) {
        case 1: return launchRayTraceKernelWithSamples<1>(width, height);
        case 2: return launchRayTraceKernelWithSamples<2>(width, height);
        case 4: return launchRayTraceKernelWithSamples<4>(width, height);
        case 6: return launchRayTraceKernelWithSamples<6>(width, height);
        default: return cudaErrorInvalidValue;
    }
}

// The program's builds, the temporal mode's sample counts and the tests use these.
template void rayTraceBlock<1>(int, int, const TopLevelBounds*);
template void rayTraceBlock<2>(int, int, const TopLevelBounds*);
template void rayTraceBlock<4>(int, int, const TopLevelBounds*);
template void rayTraceBlock<6>(int, int, const TopLevelBounds*);
template cudaError launchRayTraceKernelWithSamples<1>(int, int);
template cudaError launchRayTraceKernelWithSamples<2>(int, int);
template cudaError launchRayTraceKernelWithSamples<4>(int, int);
template cudaError launchRayTraceKernelWithSamples<6>(int, int);
#if PYRELLE_INDIRECT_SAMPLES != 1 && PYRELLE_INDIRECT_SAMPLES != 2 && PYRELLE_INDIRECT_SAMPLES != 4 && \
    PYRELLE_INDIRECT_SAMPLES != 6
template void rayTraceBlock<indirectSampleCount>(int, int, const TopLevelBounds*);
template cudaError launchRayTraceKernelWithSamples<indirectSampleCount>(int, int);
#endif
