/*
 * Defines the symbols through which the host code hands buffers, counts and images to the kernels.
 * Pointers start out null, counts and pitches zero; Cuda publishes real values by copying bytes
 * into them, while texture and surface references get theirs by binding.
 */
#include "cuda/CommonDefs.h"

using namespace device;

CudaUniforms* g_uniforms = nullptr;
const MaterialDescription* g_materials = nullptr;
CudaLight* g_lights = nullptr;
uint32_t g_lightsCount = 0;
RayCastTexel* gd_rayCastResults1 = nullptr;
RayCastTexel* gd_rayCastResults2 = nullptr;
uint64_t gd_rayCastResults1_pitch = 0;
uint64_t gd_rayCastResults2_pitch = 0;
curandStateScrambledSobol32* gd_sobolRandomNumbersStates = nullptr;

TextureReference<float4> t_nodesA;
float4* gd_trisA = nullptr;
int32_t* gd_triIndices = nullptr;
uint32_t gd_sceneAccelerationNodeCount = 0;
SceneAccelerationNode* gd_serialisedSceneAccelerationNodes = nullptr;
int32_t* gd_vertexIndices = nullptr;
float* gd_normals = nullptr;
float* gd_texCoords = nullptr;
int32_t* gd_triangleMaterials = nullptr;

SurfaceReference g_geometry0SurfRef;
SurfaceReference g_resultSurfRef;
TextureReference<float2> g_shadowMapsTexRefs[kMaxLights];
TextureReference<uchar4, cudaReadModeNormalizedFloat> gt_textures[4];
TextureReference<uint2> gt_rayCastResults;
