// Lights: the shadow camera attached to the light, and parented lights.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "GlmExpect.h"
#include "scene/Camera.h"
#include "scene/Light.h"

// Checks the pairing of a light with the camera it carries for shadows. The camera's parent is the
// light, so moving the light moves the camera's view and marks its frustum planes stale, and they
// are recomputed only when next asked for.
TEST(Light, ANewLightIsWhiteAtTheOriginWithItsShadowCamera) {
    Light light(nullptr);
    expectVecNear(light.color(), glm::vec3(1.0f));
    expectVecNear(light.position(), glm::vec3(0.0f));
    ASSERT_NE(light.camera, nullptr);
    EXPECT_EQ(light.camera->viewPort(), glm::ivec2(1024, 1024));
    EXPECT_EQ(light.camera->fovy, 70.0f);
    EXPECT_EQ(light.camera->nearPlane, 0.001f);
    EXPECT_EQ(light.camera->farPlane, 50.0f);
    EXPECT_EQ(light.camera->parent, &light);
    EXPECT_EQ(light.mesh(), nullptr);
    light.setColor(1.0f, 0.0f, 0.0f);
    expectVecNear(light.color(), glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST(Light, TheShadowCameraSeesFromTheLightsPose) {
    Light light(nullptr);
    // Asking for the planes once brings them up to date, so the later count can rise only because
    // of the light's move.
    light.camera->viewPlanes();
    const int updatesBefore = light.camera->frustumUpdateCount;

    // At (2, 3, 4), turned 90 degrees about Y: the light's -Z axis is world -X.
    glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 3.0f, 4.0f));
    pose = glm::rotate(pose, glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    light.setModelMatrix(pose);

    expectVecNear(light.camera->position(), glm::vec3(2.0f, 3.0f, 4.0f));
    expectVecNear(light.camera->ViewDirection(), glm::vec3(-1.0f, 0.0f, 0.0f));
    // The camera's own matrix stays the identity; its world pose comes entirely from its parent.
    expectMatNear(light.camera->modelMatrix(), glm::mat4(1.0f));
    EXPECT_TRUE(light.camera->frustumDirty);
    light.camera->viewPlanes();
    EXPECT_EQ(light.camera->frustumUpdateCount, updatesBefore + 1);
}

TEST(Light, MovingTheLightByItsTransformsAlsoStalesTheCameraPlanes) {
    Light light(nullptr);
    light.camera->viewPlanes();
    light.translate(glm::vec3(0.0f, 0.0f, -5.0f));
    EXPECT_TRUE(light.camera->frustumDirty);
    expectVecNear(light.camera->position(), glm::vec3(0.0f, 0.0f, -5.0f));
}

TEST(Light, AParentedLightsMatrixIncludesTheParentButItsPositionDoesNot) {
    Object parent(MeshType::None);
    parent.setPosition(10.0f, 0.0f, -5.0f);
    Light light(&parent);
    light.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 0.0f)));

    // The parent's (10, 0, -5) plus the light's own (1, 2, 0) gives (11, 2, -5).
    expectVecNear(glm::vec3(light.modelMatrix()[3]), glm::vec3(11.0f, 2.0f, -5.0f));
    expectMatNear(light.cumulatedModelMatrix(), light.modelMatrix(), 0.0f);
    // position() on the light gives its local offset, whereas the camera's position() includes the
    // whole parent chain. Don't swap one for the other.
    expectVecNear(light.position(), glm::vec3(1.0f, 2.0f, 0.0f));
    expectVecNear(light.camera->position(), glm::vec3(11.0f, 2.0f, -5.0f));
}
