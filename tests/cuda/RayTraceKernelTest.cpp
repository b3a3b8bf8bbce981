// The ray tracer on hand-made inputs: the texel it writes per 2 x 2 block, the
// sample directions, the colour one ray sees through a two-level scene (against
// an independent double-precision caster), materials, and the sample average.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>

#include "KernelInputs.h"
#include "bvh/BvhTraversal.h"
#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SceneTestObject.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"
#include "cuda/CommonDefs.h"
#include "cuda/HemisphereSample.h"
#include "cuda/ShadingRecords.h"
#include "cuda/TopLevelBounds.h"
#include "support/TempWorkDir.h"

using namespace device;

namespace {

const glm::ivec3 kWhite(255, 255, 255);

uint32_t depthCodeOf(const RayCastTexel& texel) { return texel::depthCodeOf(texel.y); }
uint32_t normalBytesOf(const RayCastTexel& texel) { return texel.x & texel::kNormalBits; }
glm::ivec3 colourOf(const RayCastTexel& texel) {
    return glm::ivec3(int(texel::rayCastRed(texel.x)), int(texel::rayCastGreen(texel.y)),
                      int(texel::rayCastBlue(texel.y)));
}

// ---- Scenes ------------------------------------------------------------------------

// One triangle with its own vertex normals and texture coordinates.
struct Triangle {
    glm::vec3 p[3];
    glm::vec3 n[3];
    int material;
};

void addTriangle(TriangleSoup& soup, const Triangle& t) {
    const int first = soup.vertexCount();
    for (int k = 0; k < 3; ++k) {
        soup.positions.push_back(t.p[k]);
        soup.normals.push_back(t.n[k]);
        soup.texCoords.push_back(glm::vec2(0.25f * float(k), 0.5f));
    }
    soup.vertexIndices.push_back(glm::ivec3(first, first + 1, first + 2));
    soup.triangleMaterials.push_back(t.material);
}

// A quad of two triangles in the plane z = `z`, x and y in [-half, half], with
// slightly different vertex normals so that interpolation shows.
TriangleSoup quad(float half, float z, int material) {
    const glm::vec3 a(-half, -half, z), b(half, -half, z), c(half, half, z), d(-half, half, z);
    const glm::vec3 na(0.1f, 0.0f, 1.0f), nb(0.0f, 0.2f, 1.0f), nc(-0.1f, 0.1f, 0.9f), nd(0.0f, -0.2f, 1.1f);
    TriangleSoup soup;
    addTriangle(soup, {{a, b, c}, {na, nb, nc}, material});
    addTriangle(soup, {{a, c, d}, {na, nc, nd}, material});
    return soup;
}

// A two-level scene of (soup, model matrix) pieces; a piece with a null object
// is static geometry already in world space.
class TwoLevelScene {
public:
    void add(const TriangleSoup& soup, const glm::mat4& model, bool moving) {
        objects.push_back(std::make_unique<SceneTestObject>(nullptr, model));
        pieces.push_back({soup, moving ? objects.back().get() : nullptr, model});
    }
    void build() {
        auto* structure = new SceneAccelerationStructure();
        testing::internal::CaptureStdout();
        for (const Piece& piece : pieces) {
            auto* holder = new TriangleBvhHolder(new TriangleSoup(piece.soup), piece.object);
            holder->createBvh();
            structure->addSubBvh(holder);
        }
        serialised = std::make_unique<SerialisedSceneAccelerationStructure>(structure);
        serialised->build();
        testing::internal::GetCapturedStdout();
    }

    struct Piece {
        TriangleSoup soup;
        const Object* object;
        glm::mat4 model;
    };
    std::vector<Piece> pieces;
    std::vector<std::unique_ptr<SceneTestObject>> objects;
    std::unique_ptr<SerialisedSceneAccelerationStructure> serialised;
};

// ---- An independent reference -----------------------------------------------------

struct ReferenceHit {
    double t = 1e30;
    int piece = -1;
    glm::dvec3 normal{0.0};  // world space, not normalised
};

// Nearest hit over every piece's world-space triangles, in double precision;
// barycentric weights by areas, normals by the inverse transpose of the model.
ReferenceHit nearestWorldHit(const TwoLevelScene& scene, const glm::dvec3& o, const glm::dvec3& d) {
    ReferenceHit best;
    for (size_t p = 0; p < scene.pieces.size(); ++p) {
        const auto& piece = scene.pieces[p];
        const glm::dmat4 model(piece.model);
        const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(glm::dmat3(model)));
        const TriangleSoup& soup = piece.soup;
        for (int t = 0; t < soup.triangleCount(); ++t) {
            glm::dvec3 v[3], n[3];
            for (int k = 0; k < 3; ++k) {
                const int index = soup.vertexIndices[size_t(t)][k];
                v[k] = glm::dvec3(model * glm::dvec4(glm::dvec3(soup.positions[size_t(index)]), 1.0));
                n[k] = glm::dvec3(soup.normals[size_t(index)]);
            }
            const glm::dvec3 e1 = v[1] - v[0], e2 = v[2] - v[0], h = glm::cross(d, e2);
            const double det = glm::dot(e1, h);
            if (std::fabs(det) < 1e-14) continue;
            const glm::dvec3 s = o - v[0];
            const double u = glm::dot(s, h) / det;
            const glm::dvec3 q = glm::cross(s, e1);
            const double w = glm::dot(d, q) / det;
            const double tHit = glm::dot(e2, q) / det;
            if (u < 0 || w < 0 || u + w > 1 || tHit <= 1e-5 || tHit >= best.t) continue;
            best.t = tHit;
            best.piece = int(p);
            best.normal = normalMatrix * ((1 - u - w) * n[0] + u * n[1] + w * n[2]);
        }
    }
    return best;
}

struct Surface {
    glm::dvec3 colour;
    double glow;
};

// c × glow + c × max(0, 2 (n · l̂)) for light 0 (unattenuated, fully lit).
glm::dvec3 expectedColour(const ReferenceHit& hit, const Surface& surface, const glm::dvec3& o,
                          const glm::dvec3& d, const glm::dvec3& light) {
    if (hit.piece < 0 || hit.t >= 1e5) return glm::dvec3(1.662, 0.682, 0.0);
    const glm::dvec3 Q = o + d * (hit.t - 0.005) + 0.014 * hit.normal;
    const glm::dvec3 toLight = light - Q;
    const double e = std::max(0.0, 2.0 * glm::dot(hit.normal, toLight) / glm::length(toLight));
    return surface.colour * surface.glow + surface.colour * e;
}

void expectColour(const float3& got, const glm::dvec3& expected, const std::string& where) {
    EXPECT_NEAR(got.x, expected.x, 2e-4) << where;
    EXPECT_NEAR(got.y, expected.y, 2e-4) << where;
    EXPECT_NEAR(got.z, expected.z, 2e-4) << where;
}

// Light 0 at `position`, seeing every point at the centre of its map at depth
// 1 with a fully lit map: its light reaches every surface facing it.
void addUnshadowedLight(KernelInputs& in, glm::vec3 position) {
    in.addLight(position, fixedClip(0.0f, 0.0f, 1.0f, 1.0f));
    in.fillShadowMap(0, 10.0f, 100.0f);
}

MaterialDescription flatMaterial(int type, glm::ivec3 rgb, float glow = 0.0f) {
    MaterialDescription material;
    material.type = type;
    material.diffuseRGBA[0] = uint8_t(rgb.x);
    material.diffuseRGBA[1] = uint8_t(rgb.y);
    material.diffuseRGBA[2] = uint8_t(rgb.z);
    material.phongExponent = glow;
    return material;
}

}  // namespace

// ---- The texel of a block -------------------------------------------------------------

TEST(RayTraceKernel, WritesTheBlockNormalDepthCodeAndTheSkyForAnEmptyScene) {
    constexpr uint32_t kMacro = 7;  // a table slot holding a macro material
    // With no scene every ray misses: the sky colour (1.662, 0.682, 0) clamped.
    const glm::ivec3 kSkySeen(255, 173, 0), kBlack(0, 0, 0);
    struct Case {
        const char* name;
        float depth;
        uint32_t material;
        uint32_t depthCode;
        glm::ivec3 colour;
    } cases[] = {
        {"depth 10", 10.0f, 0, 6553, kSkySeen},
        {"depth 0", 0.0f, 0, 0, kSkySeen},
        {"depth 99.99", 99.99f, 0, 65529, kSkySeen},
        {"depth 100 saturates", 100.0f, 0, 65535, kSkySeen},
        {"a sky block keeps normal and depth, no light", 1000.0f, kSkyMaterialIndex, 65535, kBlack},
        {"macro at 0.3: a hundredfold", 0.3f, kMacro, 19660, kSkySeen},
        {"macro at 1 saturates", 1.0f, kMacro, 65535, kSkySeen},
        // Index 100 + 7 would be a macro record if the table were read past 99.
        {"index 107 is not looked up", 0.3f, 107, 196, kSkySeen},
        {"index 2^31 is not looked up", 0.3f, 1u << 31, 196, kSkySeen},
    };
    for (const Case& c : cases) {
        KernelInputs in(2, 2);
        in.material(int(kMacro)).type = MaterialType::Macro;
        in.material(107).type = MaterialType::Macro;
        GeometryTexel texel = geometryTexel(c.depth, glm::ivec3(0x12, -127, 127), kWhite, c.material);
        texel.y |= 0xAB000000u;  // byte 3 of the normal word is not part of the normal
        in.setGeometry(0, 0, texel);
        in.fillRayCast(RayCastTexel{0xFFFFFFFFu, 0xFFFFFFFFu});
        ASSERT_EQ(in.runRayTrace(), cudaSuccess) << c.name;
        RayCastTexel out = in.rayCast(1, 0, 0);
        EXPECT_EQ(depthCodeOf(out), c.depthCode) << c.name;
        EXPECT_EQ(normalBytesOf(out), 0x007F8112u) << c.name;
        EXPECT_EQ(colourOf(out), c.colour) << c.name;
    }
}

TEST(RayTraceKernel, AnOddImageWritesItsLastColumnAndRowInsideTheHalfSizeBuffer) {
    // The grid covers blocks up to W div 2, and a pixel 2 bx < W is traced, so
    // an odd width traces one column more than the filter reads: ceil(W / 2).
    const struct { int width, height; } sizes[] = {{5, 3}, {3, 5}, {17, 9}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        KernelInputs in(size.width, size.height);
        in.fillGeometry(geometryTexel(1.0f, glm::ivec3(1, 2, 3), kWhite, kSkyMaterialIndex));
        in.fillRayCast(RayCastTexel{0xFFFFFFFFu, 0xFFFFFFFFu});
        ASSERT_EQ(in.runRayTrace(), cudaSuccess);
        for (int hy = 0; hy < (size.height + 1) / 2; ++hy)
            for (int hx = 0; hx < (size.width + 1) / 2; ++hx)
                EXPECT_EQ(normalBytesOf(in.rayCast(1, hx, hy)), 0x030201u) << "texel " << hx << ", " << hy;
    }
}

TEST(RayTraceKernel, OneTexelPerTwoByTwoBlockFromItsFirstPixel) {
    // Texel (bx, by) describes pixel (2 bx, 2 by); the other three are not read.
    KernelInputs in(5, 3);
    in.fillGeometry(geometryTexel(50.0f, glm::ivec3(1, 1, 1), kWhite, 0));
    in.setGeometry(0, 0, geometryTexel(1.0f, glm::ivec3(1, 2, 3), kWhite, 0));
    in.setGeometry(2, 0, geometryTexel(2.0f, glm::ivec3(4, 5, 6), kWhite, 0));
    ASSERT_EQ(in.runRayTrace(), cudaSuccess);
    EXPECT_EQ(in.rayCast(1, 0, 0).x & 0xFFFFFFu, 0x030201u);
    EXPECT_EQ(depthCodeOf(in.rayCast(1, 0, 0)), 655u);
    EXPECT_EQ(in.rayCast(1, 1, 0).x & 0xFFFFFFu, 0x060504u);
    EXPECT_EQ(depthCodeOf(in.rayCast(1, 1, 0)), 1310u);
}

TEST(RayTraceKernel, AndTheFilterRefuseAnImageWithoutAWholeBlock) {
    // One pixel wide or high: the half-resolution grid is empty.
    for (glm::ivec2 size : {glm::ivec2(1, 1), glm::ivec2(1, 6), glm::ivec2(6, 1)}) {
        KernelInputs in(size.x, size.y);
        EXPECT_EQ(in.runRayTrace(), cudaErrorInvalidConfiguration);
        EXPECT_EQ(in.runFilter(0), cudaErrorInvalidConfiguration);
        EXPECT_EQ(in.runFilter(1), cudaErrorInvalidConfiguration);
    }
}

// ---- Sample directions ------------------------------------------------------------------

TEST(HemisphereSample, TangentFrameTakesTheSmallestComponentWithTiesToTheEarlierAxis) {
    struct Case {
        glm::vec3 normal, tangent, bitangent;
    } cases[] = {
        // c = (1, 0, 1): x wins the tie with y.
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        // |y| < |x| picks y, and z only ties with it: c = (1, 1, 0).
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        // x and z tie at 0, x is kept: c = (1, 1, 0).
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        float3 T, B;
        hemisphere::tangentFrame(make_float3(c.normal.x, c.normal.y, c.normal.z), &T, &B);
        EXPECT_NEAR(T.x, c.tangent.x, 1e-6f);
        EXPECT_NEAR(T.y, c.tangent.y, 1e-6f);
        EXPECT_NEAR(T.z, c.tangent.z, 1e-6f);
        EXPECT_NEAR(B.x, c.bitangent.x, 1e-6f);
        EXPECT_NEAR(B.y, c.bitangent.y, 1e-6f);
        EXPECT_NEAR(B.z, c.bitangent.z, 1e-6f);
    }
}

TEST(HemisphereSample, SampleKOfKStaysInItsAzimuthSectorOnTheUpperHemisphere) {
    const float3 N = normalize(make_float3(0.3f, -0.5f, 0.8f));
    float3 T, B;
    hemisphere::tangentFrame(N, &T, &B);
    for (int K : {4, 6}) {
        for (int k = 0; k < K; ++k) {
            for (float u1 : {1e-6f, 0.3f, 0.999f}) {
                for (float u2 : {1.2e-10f, 0.5f, 0.9999f}) {
                    const float3 d = hemisphere::sampleDirection(N, T, B, u1, u2, k, K);
                    EXPECT_NEAR(length(d), 1.0f, 1e-5f);
                    EXPECT_GE(dot(d, N), 0.0f);
                    // Radius √u1 on the disc, azimuth inside [k, k + 1) × 360° / K.
                    const double a = dot(d, T), b = dot(d, B);
                    EXPECT_NEAR(std::sqrt(a * a + b * b), std::sqrt(double(u1)), 1e-5);
                    // Angle from the sector's middle, wrapped to (-180, 180].
                    const double middle = 360.0 * (k + 0.5) / K;
                    double offset = std::remainder(std::atan2(b, a) * 180.0 / M_PI - middle, 360.0);
                    EXPECT_LE(std::fabs(offset), 180.0 / K + 1e-2) << "K " << K << " k " << k << " u2 " << u2;
                }
            }
        }
    }
}

// ---- One ray through the two-level scene --------------------------------------------------

TEST(RayTraceKernel, RayColourIsTheNearestHitOverAllNodesShadedWithItsOwnNodesMatrix) {
    TempWorkDir workDir;
    // Node 0: static, a red wall at z = -10. Node 1: moving, a glowing green
    // panel rotated, scaled and moved in front of it, so that rays through the
    // panel find their nearer hit in the later node.
    const glm::mat4 panelModel = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.3f, -5.0f)) *
                                 glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1, 1, 0)) *
                                 glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 1.5f, 1.0f));
    TwoLevelScene scene;
    scene.add(quad(10.0f, -10.0f, 0), glm::mat4(1.0f), false);
    scene.add(quad(1.0f, 0.0f, 1), panelModel, true);
    scene.build();
    const Surface surfaces[] = {{glm::dvec3(200.0 / 255.0, 0, 0), 0.0}, {glm::dvec3(0, 1, 0), 0.5}};

    KernelInputs in(2, 2);
    in.material(0) = flatMaterial(MaterialType::FlatColour, glm::ivec3(200, 0, 0));
    in.material(1) = flatMaterial(MaterialType::Glowing, glm::ivec3(0, 255, 0), 0.5f);
    const glm::vec3 light(3.0f, 4.0f, 5.0f);
    addUnshadowedLight(in, light);
    in.setScene(*scene.serialised);
    in.runRayTrace();  // publishes the records the ray colour reads

    int seen[3] = {0, 0, 0};  // misses, wall, panel
    const glm::dvec3 origin(0.1, 0.2, 0.0);
    for (int j = -12; j <= 12; ++j) {
        for (int i = -12; i <= 12; ++i) {
            const glm::dvec3 d = glm::normalize(glm::dvec3(0.13 * i, 0.11 * j, -1.0));
            const ReferenceHit hit = nearestWorldHit(scene, origin, d);
            const float3 got = rtForColour(make_float4(float(origin.x), float(origin.y), float(origin.z), 1.0f),
                                           make_float3(float(d.x), float(d.y), float(d.z)));
            const Surface surface = hit.piece >= 0 ? surfaces[hit.piece] : Surface{glm::dvec3(0), 0};
            expectColour(got, expectedColour(hit, surface, origin, d, glm::dvec3(light)),
                         "ray " + std::to_string(i) + ", " + std::to_string(j));
            seen[hit.piece + 1]++;
        }
    }
    // Every kind of outcome was exercised.
    EXPECT_GT(seen[0], 10);
    EXPECT_GT(seen[1], 10);
    EXPECT_GT(seen[2], 10);
}

TEST(RayTraceKernel, SkippingNodesByTheirWorldBoxesChangesNoColour) {
    TempWorkDir workDir;
    // A wall behind small pieces that are rotated, scaled, moved and one that
    // touches the wall: most rays miss most pieces' boxes, some graze them,
    // some start inside one.
    TwoLevelScene scene;
    scene.add(quad(10.0f, -10.0f, 0), glm::mat4(1.0f), false);
    const glm::mat4 pieces[] = {
        glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.3f, -5.0f)) *
            glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1, 1, 0)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 1.5f, 1.0f)),
        glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f, 1.0f, -3.0f)) *
            glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)),
        glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -10.0f)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(0.3f, 0.3f, 0.3f)),
        glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -0.5f)),  // around the origins below
    };
    for (const glm::mat4& model : pieces) scene.add(quad(1.0f, 0.0f, 1), model, true);
    scene.build();

    KernelInputs in(2, 2);
    in.material(0) = flatMaterial(MaterialType::FlatColour, glm::ivec3(200, 0, 0));
    in.material(1) = flatMaterial(MaterialType::Glowing, glm::ivec3(0, 255, 0), 0.5f);
    addUnshadowedLight(in, glm::vec3(3.0f, 4.0f, 5.0f));
    in.setScene(*scene.serialised);
    in.runRayTrace();  // publishes the records the ray colour reads
    TopLevelBounds bounds;
    bounds.build(gd_serialisedSceneAccelerationNodes, gd_sceneAccelerationNodeCount);

    auto inverseOf = [](const glm::vec3& d) {
        return glm::vec3(BvhTraversal::reciprocalOfClamped(d.x), BvhTraversal::reciprocalOfClamped(d.y),
                         BvhTraversal::reciprocalOfClamped(d.z));
    };
    int skipped = 0, hitPiece = 0;
    const glm::vec3 origins[] = {{0.1f, 0.2f, 0.0f}, {0.0f, 0.0f, -0.5f}, {-3.0f, 2.0f, 4.0f}};
    for (const glm::vec3& origin : origins) {
        for (int j = -20; j <= 20; ++j) {
            for (int i = -20; i <= 20; ++i) {
                // Axis-parallel directions come up at i = 0 or j = 0.
                const glm::vec3 d = glm::normalize(glm::vec3(0.09f * float(i), 0.08f * float(j), -1.0f));
                const float4 o = make_float4(origin.x, origin.y, origin.z, 1.0f);
                const float3 everyNode = rtForColour(o, make_float3(d.x, d.y, d.z));
                const float3 boxed = rtForColour(o, make_float3(d.x, d.y, d.z), &bounds);
                ASSERT_EQ(std::memcmp(&everyNode, &boxed, sizeof boxed), 0)
                    << "origin " << origin.x << " " << origin.y << " " << origin.z << ", ray " << i << ", " << j;
                for (uint32_t n = 1; n < gd_sceneAccelerationNodeCount; ++n)
                    skipped += !bounds.mayHit(n, origin, inverseOf(d), 1e30f);
                hitPiece += everyNode.y > everyNode.x;
            }
        }
    }
    EXPECT_GT(hitPiece, 100);             // the pieces are seen
    EXPECT_GT(skipped, 3 * 41 * 41 * 2);  // and most of them are skipped most of the time
}

// Hits are shaded from per-slot records derived at upload. With the records
// set aside, every hit is shaded from the scene's own arrays: normals that
// differ at each vertex and textures that vary across s and t must give the
// same colours bit for bit, through moved and rotated pieces.
TEST(RayTraceKernel, ShadingFromTheSlotsRecordsMatchesShadingFromTheArrays) {
    TempWorkDir workDir;
    TwoLevelScene scene;
    scene.add(quad(10.0f, -10.0f, 0), glm::mat4(1.0f), false);
    scene.add(quad(1.0f, 0.0f, 1),
              glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.3f, -5.0f)) *
                  glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1, 1, 0)),
              true);
    scene.add(quad(2.0f, -1.0f, 2), glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f, 1.0f, -3.0f)), true);
    scene.build();

    KernelInputs in(2, 2);
    for (int m = 0; m < 2; ++m) {
        MaterialDescription textured = flatMaterial(MaterialType::Textured, glm::ivec3(0));
        textured.diffuseTexture.textureArrayNo = 3;
        textured.diffuseTexture.textureIndex = m;
        in.material(m) = textured;
    }
    in.material(2) = flatMaterial(MaterialType::FlatColour, glm::ivec3(90, 160, 30));
    std::vector<std::vector<uchar4>> layers(2);
    for (int layer = 0; layer < 2; ++layer)
        for (int t = 0; t < 8; ++t)
            for (int s = 0; s < 8; ++s)
                layers[size_t(layer)].push_back(
                    make_uchar4(uint8_t(30 * s + 7 * layer), uint8_t(25 * t), uint8_t(9 * s * t), 0));
    in.setTextureTexels(3, layers);
    addUnshadowedLight(in, glm::vec3(3.0f, 4.0f, 5.0f));
    in.setScene(*scene.serialised);
    in.runRayTrace();  // publishes the records the ray colour reads
    ASSERT_NE(shadingRecordOf(0), nullptr);

    auto traceGrid = [] {
        std::vector<float3> colours;
        for (int j = -20; j <= 20; ++j)
            for (int i = -20; i <= 20; ++i) {
                const glm::vec3 d = glm::normalize(glm::vec3(0.09f * float(i), 0.08f * float(j), -1.0f));
                colours.push_back(rtForColour(make_float4(0.1f, 0.2f, 0.0f, 1.0f), make_float3(d.x, d.y, d.z)));
            }
        return colours;
    };
    const std::vector<float3> fromRecords = traceGrid();
    deriveShadingRecords(nullptr);
    ASSERT_EQ(shadingRecordOf(0), nullptr);
    const std::vector<float3> fromArrays = traceGrid();
    std::set<std::tuple<float, float, float>> distinct;
    for (size_t i = 0; i < fromRecords.size(); ++i) {
        ASSERT_EQ(std::memcmp(&fromRecords[i], &fromArrays[i], sizeof(float3)), 0) << "ray " << i;
        distinct.insert({fromRecords[i].x, fromRecords[i].y, fromRecords[i].z});
    }
    EXPECT_GT(distinct.size(), fromRecords.size() / 4) << "the colours vary across the grid";
}

TEST(RayTraceKernel, HitColourFollowsTheMaterialType) {
    TempWorkDir workDir;
    const glm::vec3 kLight(0.0f);
    struct Case {
        const char* name;
        int materialIndex;
        MaterialDescription material;
        glm::vec3 expected;  // a surface facing the light head-on: c × glow + 2c
        bool tableUploaded = true;
    } cases[] = {
        {"flat colour", 3, flatMaterial(MaterialType::FlatColour, glm::ivec3(51, 102, 0)), {0.4f, 0.8f, 0.0f}},
        {"macro", 3, flatMaterial(MaterialType::Macro, glm::ivec3(51, 102, 0)), {0.4f, 0.8f, 0.0f}},
        {"glowing", 3, flatMaterial(MaterialType::Glowing, glm::ivec3(51, 0, 102), 3.0f), {1.0f, 0.0f, 2.0f}},
        {"mirror keeps the colour it had: none",
         3,
         flatMaterial(MaterialType::Mirror, glm::ivec3(255, 255, 255)),
         {0.0f, 0.0f, 0.0f}},
        {"textured: layer 1 of the 256 class",
         3,
         [] {
             MaterialDescription m = flatMaterial(MaterialType::Textured, glm::ivec3(0));
             m.diffuseTexture.textureArrayNo = 0;
             m.diffuseTexture.textureIndex = 1;
             return m;
         }(),
         {0.4f, 0.2f, 0.8f}},
        {"textured: layer 2 of the 2048 class",
         3,
         [] {
             MaterialDescription m = flatMaterial(MaterialType::Textured, glm::ivec3(0));
             m.diffuseTexture.textureArrayNo = 3;
             m.diffuseTexture.textureIndex = 2;
             return m;
         }(),
         {0.2f, 0.0f, 2.0f}},
        {"textured: size class 7 is white",
         3,
         [] {
             MaterialDescription m = flatMaterial(MaterialType::Textured, glm::ivec3(0));
             m.diffuseTexture.textureArrayNo = 7;
             return m;
         }(),
         {2.0f, 2.0f, 2.0f}},
        // Slots 100 and above glow brightly in the fixture: reading one would show.
        {"index 150 is outside the table: magenta", 150, MaterialDescription(), {1.0f, 0.0f, 1.0f}},
        {"index -1 is outside the table: magenta", -1, MaterialDescription(), {1.0f, 0.0f, 1.0f}},
        // A frame before the materials went to the device reads no table at all.
        {"no table uploaded yet: magenta",
         3,
         flatMaterial(MaterialType::FlatColour, glm::ivec3(51, 102, 0)),
         {1.0f, 0.0f, 1.0f},
         false},
    };
    for (const Case& c : cases) {
        TwoLevelScene scene;
        TriangleSoup wall = quad(10.0f, -5.0f, c.materialIndex);
        for (glm::vec3& n : wall.normals) n = glm::vec3(0, 0, 1);
        scene.add(wall, glm::mat4(1.0f), false);
        scene.build();
        KernelInputs in(2, 2);
        if (c.materialIndex >= 0 && c.materialIndex < int(kMaterialCount))
            in.material(c.materialIndex) = c.material;
        in.setTextureLayers(0, {make_uchar4(0, 0, 0, 0), make_uchar4(51, 25, 102, 0)});
        in.setTextureLayers(3, {make_uchar4(0, 0, 0, 0), make_uchar4(0, 0, 0, 0), make_uchar4(25, 0, 255, 0)});
        addUnshadowedLight(in, kLight);
        in.setScene(*scene.serialised);
        if (!c.tableUploaded) g_materials = nullptr;
        in.runRayTrace();
        const float3 got = rtForColour(make_float4(0, 0, 0, 1), make_float3(0, 0, -1));
        EXPECT_NEAR(got.x, c.expected.x, 2e-2f) << c.name;
        EXPECT_NEAR(got.y, c.expected.y, 2e-2f) << c.name;
        EXPECT_NEAR(got.z, c.expected.z, 2e-2f) << c.name;
    }
}

// A hit the slots' records do not stand for is shaded from the five arrays
// published now. With any of them missing (a failed upload leaves it null) the
// hit shades as an invalid material does, magenta, and reads none of them.
TEST(RayTraceKernel, AHitShadedFromTheArraysWithOneOfThemMissingShowsAsAnInvalidMaterial) {
    TempWorkDir workDir;
    TwoLevelScene scene;
    TriangleSoup wall = quad(10.0f, -5.0f, 3);
    for (glm::vec3& n : wall.normals) n = glm::vec3(0, 0, 1);
    scene.add(wall, glm::mat4(1.0f), false);
    scene.build();
    KernelInputs in(2, 2);
    in.material(3) = flatMaterial(MaterialType::FlatColour, glm::ivec3(51, 102, 0));
    addUnshadowedLight(in, glm::vec3(0.0f));
    in.setScene(*scene.serialised);
    in.runRayTrace();  // publishes the records the ray colour reads

    auto colour = [] { return rtForColour(make_float4(0, 0, 0, 1), make_float3(0, 0, -1)); };
    auto expectColour = [](const float3& got, const glm::vec3& expected, const std::string& where) {
        EXPECT_NEAR(got.x, expected.x, 2e-2f) << where;
        EXPECT_NEAR(got.y, expected.y, 2e-2f) << where;
        EXPECT_NEAR(got.z, expected.z, 2e-2f) << where;
    };
    const glm::vec3 lit(0.4f, 0.8f, 0.0f), magenta(1.0f, 0.0f, 1.0f);
    expectColour(colour(), lit, "from the records");
    deriveShadingRecords(nullptr);
    ASSERT_EQ(shadingRecordOf(0), nullptr);
    expectColour(colour(), lit, "from the arrays");

    int32_t* const triIndices = gd_triIndices;
    int32_t* const vertexIndices = gd_vertexIndices;
    float* const normals = gd_normals;
    float* const texCoords = gd_texCoords;
    int32_t* const triangleMaterials = gd_triangleMaterials;
    const struct {
        const char* missing;
        void (*unpublish)();
    } cases[] = {
        {"triangle indices", [] { gd_triIndices = nullptr; }},
        {"vertex indices", [] { gd_vertexIndices = nullptr; }},
        {"normals", [] { gd_normals = nullptr; }},
        {"texture coordinates", [] { gd_texCoords = nullptr; }},
        {"triangle materials", [] { gd_triangleMaterials = nullptr; }},
    };
    for (const auto& c : cases) {
        c.unpublish();
        expectColour(colour(), magenta, std::string("without the ") + c.missing);
        gd_triIndices = triIndices;
        gd_vertexIndices = vertexIndices;
        gd_normals = normals;
        gd_texCoords = texCoords;
        gd_triangleMaterials = triangleMaterials;
    }
    expectColour(colour(), lit, "with every array back");
}

// ---- The average over the samples -----------------------------------------------------

TEST(RayTraceKernel, AveragesItsSamplesOverStrataForBothSampleCounts) {
    TempWorkDir workDir;
    // A surface at the origin facing +z under a white glowing ceiling that
    // covers only x > 0: with T = (0, 1, 0) and B = (-1, 0, 0) exactly the
    // sectors of the second half-turn see it, half the samples for any even
    // K; the others see the sky.
    TwoLevelScene scene;
    TriangleSoup ceiling;
    const glm::vec3 up(0, 0, -1);
    addTriangle(ceiling, {{{0, -1000, 1}, {1000, -1000, 1}, {1000, 1000, 1}}, {up, up, up}, 2});
    addTriangle(ceiling, {{{0, -1000, 1}, {1000, 1000, 1}, {0, 1000, 1}}, {up, up, up}, 2});
    scene.add(ceiling, glm::mat4(1.0f), false);
    scene.build();

    // (3 × 1 + 3 × sky) / 6 per channel: red 1.331 → 255, green 0.841 → 214, blue 0.5 → 127.
    const glm::ivec3 expected(255, 214, 127);
    for (int K : {4, 6}) {
        KernelInputs in(4, 4);
        in.material(2) = flatMaterial(MaterialType::Glowing, glm::ivec3(255, 255, 255), 1.0f);
        in.fillGeometry(geometryTexel(1.0f, glm::ivec3(0, 0, 127), kWhite, 0));
        in.setCamera(glm::vec3(0, 0, 1), glm::vec3(0, 0, -1));  // every pixel sees the origin
        in.setScene(*scene.serialised);
        ASSERT_EQ(K == 4 ? in.runRayTraceWithSamples<4>() : in.runRayTraceWithSamples<6>(), cudaSuccess);
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 2; ++bx)
                EXPECT_EQ(colourOf(in.rayCast(1, bx, by)), expected)
                    << "K " << K << ", block " << bx << ", " << by;
    }
}

TEST(RayTraceKernel, EachFrameDrawsTheNextSobolPointsOfTheTracedPixels) {
    KernelInputs in(4, 4);
    in.fillGeometry(geometryTexel(1.0f, glm::ivec3(0, 0, 127), kWhite, 0));
    in.setGeometry(2, 2, geometryTexel(1.0f, glm::ivec3(0, 0, 127), kWhite, kSkyMaterialIndex));
    // Only the first pixels of 2 x 2 blocks have states: two for each of the
    // four blocks, dimension 0 first, blocks row by row.
    auto indices = [&] {
        std::vector<unsigned> states(8);
        for (int s = 0; s < 8; ++s) states[size_t(s)] = gd_sobolRandomNumbersStates[s].i;
        return states;
    };
    const std::vector<unsigned> before = indices();
    ASSERT_EQ(in.runRayTraceWithSamples<6>(), cudaSuccess);
    ASSERT_EQ(in.runRayTraceWithSamples<6>(), cudaSuccess);
    const std::vector<unsigned> after = indices();
    for (int s = 0; s < 8; ++s) {
        const int block = s % 4, bx = block % 2, by = block / 2;
        // The sky block (pixel (2, 2)) traces nothing.
        const bool traced = !(bx == 1 && by == 1);
        EXPECT_EQ(after[size_t(s)] - before[size_t(s)], traced ? 12u : 0u) << "state " << s;
    }
    // Each state started at its pixel's number (KernelInputs): a pixel's two
    // states share one index, and the blocks are (0, 0), (2, 0), (0, 2), (2, 2).
    const unsigned pixelOfBlock[4] = {0, 2, 8, 10};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(before[size_t(s)], pixelOfBlock[s % 4]) << "state " << s;
}
