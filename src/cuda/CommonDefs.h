#pragma once
// Records and device symbols shared by the compute renderer's host code and its
// kernels. The records cross to the device byte for byte: their layouts are
// contracts, checked below.
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cuda/TexelLayout.h"
#include "device/Runtime.h"

struct MaterialDescription;
struct SceneAccelerationNode;

// ---- Records ------------------------------------------------------------------

// Per-frame camera and image data.
struct CudaUniforms {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved0[76] = {};
    device::float4 axisU{};
    device::float4 axisV{};
    device::float4 axisW{};
    device::float4 reserved1{};  // column 3 of the camera's UVW matrix; unused
    device::float4 cameraPosition{};
};
static_assert(sizeof(CudaUniforms) == 160, "uniforms record is 160 bytes");
static_assert(offsetof(CudaUniforms, height) == 2, "height at 2");
static_assert(offsetof(CudaUniforms, axisU) == 80, "axisU at 80");
static_assert(offsetof(CudaUniforms, axisV) == 96, "axisV at 96");
static_assert(offsetof(CudaUniforms, axisW) == 112, "axisW at 112");
static_assert(offsetof(CudaUniforms, cameraPosition) == 144, "cameraPosition at 144");

// One shadow-casting light: its position and its shadow camera's matrix.
struct CudaLight {
    uint8_t reserved0[12] = {};
    float position[3] = {0, 0, 0};
    uint8_t reserved1[8] = {};
    float viewProjection[16] = {};  // column-major
};
static_assert(sizeof(CudaLight) == 96, "light record is 96 bytes");
static_assert(offsetof(CudaLight, position) == 12, "position at 12");
static_assert(offsetof(CudaLight, viewProjection) == 32, "matrix at 32");

// ---- Constants ----------------------------------------------------------------

constexpr unsigned kSkyMaterialIndex = 1000000;
constexpr unsigned kMaterialCount = 100;
constexpr int kMaxLights = 10;
using texel::kOutsideRayCastTexel;

// The ray tracer traces the top-left pixel (2 hx, 2 hy) of every 2 x 2 block
// that starts inside the image: ceil(W / 2) x ceil(H / 2) of them. The ray-cast
// buffers and the Sobol states hold these and no more; the filter and the
// deferred pass read only the first W div 2 x H div 2 of them.
inline int tracedColumns(int width) { return (width + 1) / 2; }
inline int tracedRows(int height) { return (height + 1) / 2; }
// Sobol state of dimension 0 of the traced pixel (2 hx, 2 hy); the state of
// dimension 1 follows tracedColumns x tracedRows states later.
inline size_t tracedPixelIndex(int hx, int hy, int width) {
    return size_t(hy) * size_t(tracedColumns(width)) + size_t(hx);
}

// ---- Device symbols -------------------------------------------------------------

extern CudaUniforms* g_uniforms;
extern const MaterialDescription* g_materials;
extern CudaLight* g_lights;
extern uint32_t g_lightsCount;
extern RayCastTexel* gd_rayCastResults1;
extern RayCastTexel* gd_rayCastResults2;
extern uint64_t gd_rayCastResults1_pitch;
extern uint64_t gd_rayCastResults2_pitch;
extern device::curandStateScrambledSobol32* gd_sobolRandomNumbersStates;

extern device::TextureReference<device::float4> t_nodesA;
extern device::float4* gd_trisA;
extern int32_t* gd_triIndices;
// Full width: a scene of 256 objects must not read as an empty one.
extern uint32_t gd_sceneAccelerationNodeCount;
extern SceneAccelerationNode* gd_serialisedSceneAccelerationNodes;
extern int32_t* gd_vertexIndices;
extern float* gd_normals;
extern float* gd_texCoords;
extern int32_t* gd_triangleMaterials;

extern device::SurfaceReference g_geometry0SurfRef;
extern device::SurfaceReference g_resultSurfRef;
extern device::TextureReference<device::float2> g_shadowMapsTexRefs[kMaxLights];
extern device::TextureReference<device::uchar4, device::cudaReadModeNormalizedFloat> gt_textures[4];
extern device::TextureReference<device::uint2> gt_rayCastResults;

// ---- Decoding ---------------------------------------------------------------------

// Byte `byte` of a word as a signed value / 127, or as an unsigned one / 255.
inline float signedByteToUnit(uint32_t word, int byte) {
    return texel::toFloat(texel::signedByteOf(word, byte)) * (1.0f / 127.0f);
}
inline float unsignedByteToUnit(uint32_t word, int byte) {
    return texel::toFloat(texel::byteOf(word, byte)) * (1.0f / 255.0f);
}

// Decodes the G-buffer texel of pixel (x, y): the surface point on the pixel's
// viewing ray, material index, normal, albedo (when `colour` is not null), and
// the distance to the camera.
inline void unpackGeomData(const GeometryTexel& texel, int x, int y, device::float4* position, int* materialIndex,
                           device::float3* normal, device::float3* colour, float* depth) {
    using namespace device;
    const CudaUniforms& u = *g_uniforms;
    const float distance = texel::geometryDistance(texel.x);
    *depth = distance;

    // The pixel's viewing ray through its centre.
    float s = (float(x) + 0.5f) * (2.0f / float(u.width)) - 1.0f;
    float t = (float(y) + 0.5f) * (2.0f / float(u.height)) - 1.0f;
    float dx = s * u.axisU.x + t * u.axisV.x + u.axisW.x;
    float dy = s * u.axisU.y + t * u.axisV.y + u.axisW.y;
    float dz = s * u.axisU.z + t * u.axisV.z + u.axisW.z;
    float inverseLength = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    float along = distance * inverseLength;
    *position = make_float4(u.cameraPosition.x + dx * along, u.cameraPosition.y + dy * along,
                            u.cameraPosition.z + dz * along, 1.0f);

    *materialIndex = int(texel.w);
    *normal = make_float3(texel::geometryNormal(texel.y, 0), texel::geometryNormal(texel.y, 1),
                          texel::geometryNormal(texel.y, 2));
    if (colour)
        *colour = make_float3(texel::geometryAlbedo(texel.z, 0), texel::geometryAlbedo(texel.z, 1),
                              texel::geometryAlbedo(texel.z, 2));
}

// The G-buffer's surface under traced texel (hx, hy), which sits on pixel
// (2 hx, 2 hy), decoded as unpackGeomData does (no albedo).
struct TracedSurface {
    GeometryTexel texel;
    device::float4 position;
    int materialIndex;
    device::float3 normal;
    float distance;
};
inline TracedSurface tracedSurfaceAt(int hx, int hy) {
    const int x = 2 * hx, y = 2 * hy;
    TracedSurface s;
    s.texel = device::surf2Dread<GeometryTexel>(g_geometry0SurfRef, x * 16, y);
    unpackGeomData(s.texel, x, y, &s.position, &s.materialIndex, &s.normal, nullptr, &s.distance);
    return s;
}
