// Camera: projection and its limits, the ray basis, the frustum planes with
// their lazy recomputation, parent cameras, the GL viewport and pose files.
#include <cmath>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/GlContext.h"
#include "GlmExpect.h"
#include "support/TempWorkDir.h"
#include "scene/Camera.h"

namespace {

// Signed distance d + n·x of a point to one stored plane.
float signedDistance(const Camera::Plane& plane, const glm::vec3& x) {
    // The offset d is stored first and the normal in elements 1 to 3. Positive values are on the
    // inner side of the plane.
    return plane[0] + plane[1] * x.x + plane[2] * x.y + plane[3] * x.z;
}

// The indices of the planes a point lies outside of.
std::vector<int> planesOutside(Camera& camera, const glm::vec3& x) {
    // A point exactly on a plane counts as inside. Indices are collected in ascending order, so
    // expected lists must follow the order of the plane constants. The camera is not const because
    // viewPlanes may recompute.
    std::vector<int> outside;
    const Camera::Planes& planes = camera.viewPlanes();
    for (int i = 0; i < 6; ++i)
        if (signedDistance(planes[i], x) < 0.0f) outside.push_back(i);
    return outside;
}

}  // namespace

TEST(CameraProjection, IsTheOpenGLPerspectiveForTheViewportsAspect) {
    Camera camera(90.0f, 1.0f, 3.0f, nullptr);
    camera.setViewport(200, 100);
    glm::mat4 expected(0.0f);
    expected[0][0] = 0.5f;  // 1 / (aspect 2 · tan 45°)
    expected[1][1] = 1.0f;
    expected[2][2] = -2.0f;  // -(3 + 1) / (3 - 1)
    expected[2][3] = -1.0f;
    expected[3][2] = -3.0f;  // -2 · 3 · 1 / (3 - 1)
    expectMatNear(camera.projection, expected, 1e-6f);
    EXPECT_EQ(camera.viewPort(), glm::ivec2(200, 100));
}

TEST(CameraProjection, IsSquareUntilTheFirstViewport) {
    Camera camera(90.0f, 1.0f, 3.0f, nullptr);
    camera.setFovY(60.0f);  // before any viewport: still square, not 0 / 0
    // 0.5235988 is 30 degrees in radians, half of the 60 set above. Equal focal entries for x and
    // y mean an aspect of 1, although the viewport itself still reads 0 by 0.
    const float focal = 1.0f / std::tan(0.5235988f);
    EXPECT_NEAR(camera.projection[0][0], focal, 1e-5f);
    EXPECT_NEAR(camera.projection[1][1], focal, 1e-5f);
    EXPECT_EQ(camera.viewPort(), glm::ivec2(0, 0));
}

TEST(CameraProjection, IncreaseFovyStaysStrictlyBetween10And90) {
    struct Case {
        float delta;
        float expected;
    };
    // Each delta is added to 70. A result on or beyond a limit is refused as a whole and not
    // clamped, so 70 + 20 leaves 70 and not 90.
    const Case cases[] = {
        {19.5f, 89.5f},   // applied
        {20.0f, 70.0f},   // exactly 90: refused
        {-60.0f, 70.0f},  // exactly 10: refused
        {-59.5f, 10.5f},  // applied
        {-80.0f, 70.0f},  // below 10: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        // A new camera for each case keeps an applied delta from shifting the start of the next
        // one.
        Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
        camera.setViewport(100, 100);
        camera.increaseFovy(c.delta);
        EXPECT_EQ(camera.fovy, c.expected);
        // The projection must follow the angle that was kept. The factor turns degrees into
        // radians and the division by 2 takes the half angle.
        EXPECT_NEAR(camera.projection[1][1], 1.0f / std::tan(c.expected * 0.017453292f / 2.0f), 1e-5f);
    }
}

TEST(CameraRayBasis, IsTheFrustumCrossSectionAtDistanceOne) {
    // At 90 degrees and a square view, tan 45° = 1 gives right and up vectors of length 1. The
    // third column is the view direction, -Z for an unturned camera.
    Camera square(90.0f, 0.01f, 1000.0f, nullptr);
    square.setViewport(512, 512);
    const glm::mat4 uvw = square.UVW();
    expectVecNear(uvw[0], glm::vec4(1, 0, 0, 0));
    expectVecNear(uvw[1], glm::vec4(0, 1, 0, 0));
    expectVecNear(uvw[2], glm::vec4(0, 0, -1, 0));
    expectVecNear(uvw[3], glm::vec4(0, 0, 0, 1));

    Camera wide(70.0f, 0.01f, 1000.0f, nullptr);
    wide.setViewport(1280, 768);
    const glm::mat4 wideUvw = wide.UVW();
    // The right vector is longer than the up vector by the aspect, here 1280 / 768 ≈ 1.67.
    EXPECT_NEAR(glm::length(wideUvw[0]) / glm::length(wideUvw[1]), 1280.0f / 768.0f, 1e-5f);
}

TEST(CameraRayBasis, FollowsTheCamerasOrientation) {
    // Turned 90 degrees about Y the camera looks along world -X, right is -Z.
    Camera camera(90.0f, 0.01f, 1000.0f, nullptr);
    camera.setViewport(100, 100);
    camera.rotateY(90.0f);
    // The translation runs along the camera's own axes: after the turn its local +Z points to
    // world +X, so 5 units end at (5, 0, 0). Translating before turning would give (0, 0, 5).
    camera.translate(glm::vec3(0.0f, 0.0f, 5.0f));
    const glm::mat4 uvw = camera.UVW();
    expectVecNear(glm::vec3(uvw[0]), glm::vec3(0, 0, -1));
    expectVecNear(glm::vec3(uvw[2]), glm::vec3(-1, 0, 0));
    expectVecNear(camera.ViewDirection(), glm::vec3(-1, 0, 0));
    expectVecNear(camera.upVector(), glm::vec4(0, 1, 0, 1));
    expectVecNear(camera.position(), glm::vec3(5, 0, 0));
}

TEST(CameraMatrices, ViewInvertsThePoseAndInverseViewProjectionInvertsBoth) {
    Camera camera(60.0f, 0.1f, 100.0f, nullptr);
    camera.setViewport(640, 480);
    camera.setPosition(3.0f, -2.0f, 7.0f);
    camera.rotateX(20.0f);
    expectVecNear(camera.viewMatrix() * glm::vec4(camera.position(), 1.0f), glm::vec4(0, 0, 0, 1));
    // The tolerance is wider than for a single matrix because rounding from the inversion and the
    // product adds up.
    expectMatNear(camera.inverseViewProjectionMatrix() * camera.viewProjectionMatrix(), glm::mat4(1.0f), 1e-4f);
}

TEST(CameraFrustum, PointsLieOutsideExactlyThePlanesTheyCross) {
    // The near plane is at 0.01, so the case at z = -0.001 is ahead of the camera but not yet in
    // view. The one at x = 10 passes only if the aspect is applied: a square view would end at
    // 7.0.
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setViewport(1280, 768);
    struct Case {
        const char* name;
        glm::vec3 point;
        std::vector<int> outside;
    };
    // tan 35° ≈ 0.70: 10 units ahead the view spans |y| < 7.0 and |x| < 11.7.
    const Case cases[] = {
        {"10 units ahead", {0, 0, -10}, {}},
        {"just in front of the near plane", {0, 0, -0.001f}, {Camera::Near}},
        {"beyond the far plane", {0, 0, -150}, {Camera::Far}},
        {"off to the left", {-20, 0, -10}, {Camera::Left}},
        {"off to the right", {20, 0, -10}, {Camera::Right}},
        {"above", {0, 9, -10}, {Camera::Top}},
        {"below", {0, -9, -10}, {Camera::Bottom}},
        {"inside the wide side of a non-square view", {10, 0, -10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planesOutside(camera, c.point), c.outside);
    }
    // Normals are unit length and point inwards.
    for (const Camera::Plane& plane : camera.viewPlanes())
        EXPECT_NEAR(std::sqrt(plane[1] * plane[1] + plane[2] * plane[2] + plane[3] * plane[3]), 1.0f, 1e-5f);
}

TEST(CameraFrustum, PlanesMoveWithTheCamera) {
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setViewport(100, 100);
    camera.setPosition(50.0f, 0.0f, 0.0f);
    camera.rotateY(-90.0f);  // now looking along world +X
    EXPECT_EQ(planesOutside(camera, glm::vec3(60, 0, 0)), std::vector<int>{});
    // Behind the camera: the four sides meet at the camera, so it is outside all but the far plane.
    const std::vector<int> behind{Camera::Left, Camera::Right, Camera::Top, Camera::Bottom, Camera::Near};
    EXPECT_EQ(planesOutside(camera, glm::vec3(40, 0, 0)), behind);
}

TEST(CameraFrustum, PlanesAreRecomputedOnlyWhenStale) {
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setViewport(100, 100);
    // A new camera starts out stale, so the first viewPlanes call does the work and the second
    // reuses its result.
    EXPECT_TRUE(camera.frustumDirty);
    camera.viewPlanes();
    camera.viewPlanes();
    EXPECT_EQ(camera.frustumUpdateCount, 1);
    EXPECT_FALSE(camera.frustumDirty);

    // Moving only marks the planes stale; the count rises at the next viewPlanes call.
    camera.translate(glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_TRUE(camera.frustumDirty);
    camera.viewPlanes();
    EXPECT_EQ(camera.frustumUpdateCount, 2);

    // The same viewport again changes nothing; a new angle widens the sides.
    camera.setViewport(100, 100);
    camera.viewPlanes();
    EXPECT_EQ(camera.frustumUpdateCount, 2);
    // The camera now stands at z = -1, so this point is 10 units ahead. At 70 degrees the view
    // ends at x = 7.0 and 8 is outside; at 89 degrees it ends at about 9.8 and the point is
    // inside.
    const glm::vec3 nearTheEdge(8.0f, 0.0f, -11.0f);  // tan 35° · 10 = 7.0
    EXPECT_EQ(planesOutside(camera, nearTheEdge), std::vector<int>{Camera::Right});
    camera.increaseFovy(19.0f);
    EXPECT_EQ(planesOutside(camera, nearTheEdge), std::vector<int>{});
    // The two queries since the last count cost one update: the first found the planes current,
    // the second came after the angle changed.
    EXPECT_EQ(camera.frustumUpdateCount, 3);
}

TEST(CameraParent, AChildCameraFollowsItsParent) {
    Object parent(MeshType::None);
    parent.setPosition(10.0f, 0.0f, -5.0f);
    Camera camera(70.0f, 0.01f, 100.0f, &parent);
    camera.setViewport(100, 100);
    camera.setPosition(1.0f, 2.0f, 3.0f);
    expectVecNear(camera.position(), glm::vec3(11.0f, 2.0f, -2.0f));
    // position() is in world space, while modelMatrix() holds the camera's own pose without the
    // parent.
    expectVecNear(glm::vec3(camera.modelMatrix()[3]), glm::vec3(1.0f, 2.0f, 3.0f));
    parent.rotateY(90.0f);  // the child's own offset turns with the parent
    // Turned 90 degrees about Y, the offset (1, 2, 3) becomes (3, 2, -1). Added to the parent's
    // (10, 0, -5) it gives (13, 2, -6).
    expectVecNear(camera.position(), glm::vec3(13.0f, 2.0f, -6.0f));
    expectVecNear(camera.ViewDirection(), glm::vec3(-1.0f, 0.0f, 0.0f));
}

// Gives the test that makes GL calls a suite of its own on the GL fixture; the other camera tests
// are plain ones.
class CameraGlTest : public GlTest {};

TEST_F(CameraGlTest, ActivateSetsTheGlViewport) {
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setViewport(320, 200);
    camera.activate();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
}

TEST(CameraPoseFile, SavedPoseLoadsBackExactly) {
    TempWorkDir dir;
    Camera saved(70.0f, 0.01f, 100.0f, nullptr);
    saved.rotateY(33.0f);
    saved.setPosition(1.25f, -3.5f, 8.0f);
    saved.setFovY(47.5f);
    ASSERT_TRUE(saved.savePoseToFile("cameraPoseFile.tmp"));
    // 16 matrix floats and the field of view make 17 floats of 4 bytes.
    EXPECT_EQ(readWholeFile("cameraPoseFile.tmp").size(), 68u);

    // Starts at 70 degrees, so 47.5 can only have come from the file.
    Camera loaded(70.0f, 0.01f, 100.0f, nullptr);
    ASSERT_TRUE(loaded.loadPoseFromFile("cameraPoseFile.tmp"));
    expectMatNear(loaded.modelMatrix(), saved.modelMatrix(), 0.0f);
    EXPECT_EQ(loaded.fovy, 47.5f);
}

TEST(CameraPoseFile, AShortFileKeepsWhatItDoesNotHold) {
    TempWorkDir dir;
    float pose[17];
    // The values run from 2 to 17, so none equals an identity entry of 0 or 1 and each float shows
    // whether it was read.
    for (int i = 0; i < 16; ++i) pose[i] = float(i + 2);
    pose[16] = 55.0f;
    struct Case {
        std::size_t bytes;
        int matrixFloatsRead;
        float expectedFovy;
    };
    // Only whole floats count. 10 bytes hold two floats and half of a third, so two entries come
    // from the file; 67 bytes hold the matrix but one byte too few for the angle.
    const Case cases[] = {
        {68, 16, 55.0f}, {67, 16, 70.0f},  // the field of view is cut short: kept
        {64, 16, 70.0f}, {10, 2, 70.0f},   // the third float is partial: identity there
        {0, 0, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::FILE* file = std::fopen("cameraPoseFile.tmp", "wb");
        std::fwrite(pose, 1, c.bytes, file);
        std::fclose(file);
        Camera camera(70.0f, 0.01f, 100.0f, nullptr);
        // This pose must not survive: matrix entries the file lacks become identity, whereas a
        // missing angle keeps the camera's current value.
        camera.setPosition(9.0f, 9.0f, 9.0f);
        // Even an empty file counts as loaded; only one that cannot be opened returns false, as
        // the next test shows.
        ASSERT_TRUE(camera.loadPoseFromFile("cameraPoseFile.tmp"));
        glm::mat4 expected(1.0f);
        // The file stores the matrix column by column, so float 5 belongs to column 1, row 1.
        for (int i = 0; i < c.matrixFloatsRead; ++i) expected[i / 4][i % 4] = pose[i];
        expectMatNear(camera.modelMatrix(), expected, 0.0f);
        EXPECT_EQ(camera.fovy, c.expectedFovy);
    }
}

TEST(CameraPoseFile, AMissingFileChangesNothing) {
    TempWorkDir dir;
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setPosition(9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(camera.loadPoseFromFile("cameraPoseFile.tmp"));
    expectVecNear(camera.position(), glm::vec3(9.0f));
    EXPECT_EQ(camera.fovy, 70.0f);
}
