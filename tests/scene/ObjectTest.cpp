// Object transforms: post-multiplied in the object's own axes, all through
// setModelMatrix, and refused for static objects.
#include <functional>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "support/GlContext.h"
#include "GlmExpect.h"
#include "assets/MeshManager.h"
#include "frame/FrameContext.h"
#include "scene/Object.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Objects are moved, turned and scaled, and the resulting matrix is compared with hand-worked
// directions, mostly after turns of 90 degrees that map one axis onto another. Transform, refusal
// and no-mesh tests use MeshType::None and so run without a GL context; the mesh tests at the end
// use a fixture that provides one. This text is shared by all the refusal cases because each
// change ends in setModelMatrix, which does the refusing.
const std::string staticRefusal =
    "Object::setModelMatrix(): trying to update model matrix of a static object. I won't let this happen!\n";

}  // namespace

TEST(ObjectTransform, NewObjectIsAtTheOriginWithIdentityMatrix) {
    Object object(MeshType::None);
    expectVecNear(object.position(), glm::vec3(0.0f));
    expectMatNear(object.modelMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(object.mesh(), nullptr);
    EXPECT_FALSE(object.animated);
}

TEST(ObjectTransform, SetPositionKeepsRotationAndScale) {
    Object object(MeshType::None);
    object.rotateY(90.0f);
    object.scale(2.0f, 2.0f, 2.0f);
    // Taken after the turn and the scale, so columns 0 to 2 hold something other than the identity
    // that could be lost.
    const glm::mat4 before = object.modelMatrix();
    object.setPosition(1.0f, 2.0f, 3.0f);
    const glm::mat4 after = object.modelMatrix();
    // Columns 0 to 2 hold rotation and scale, column 3 the translation; only the latter may
    // change.
    for (int c = 0; c < 3; ++c) expectVecNear(after[c], before[c]);
    expectVecNear(after[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
}

TEST(ObjectTransform, TranslateMovesAlongTheObjectsOwnAxes) {
    // Turned 90 degrees about Y, the object's +Z axis is world +X.
    Object object(MeshType::None);
    object.setPosition(glm::vec3(0.0f, 5.0f, 0.0f));
    object.rotateY(90.0f);
    // One unit along the object's own Z adds (1, 0, 0) in the world, so (0, 5, 0) becomes (1, 5,
    // 0). A move along world axes would end at (0, 5, 1).
    object.translate(glm::vec3(0.0f, 0.0f, 1.0f));
    expectVecNear(object.position(), glm::vec3(1.0f, 5.0f, 0.0f));
}

TEST(ObjectTransform, RotationsTurnCounterClockwiseAboutTheOwnAxis) {
    struct Case {
        const char* name;
        void (Object::*rotate)(float);
        // The fourth component is 0, which makes this a direction that a translation would not
        // affect.
        glm::vec4 axisIn;
        glm::vec3 expectedOut;
    };
    const Case cases[] = {
        {"rotateX maps +Y to +Z", &Object::rotateX, {0, 1, 0, 0}, {0, 0, 1}},
        {"rotateY maps +Z to +X", &Object::rotateY, {0, 0, 1, 0}, {1, 0, 0}},
        {"rotateZ maps +X to +Y", &Object::rotateZ, {1, 0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object object(MeshType::None);
        (object.*c.rotate)(90.0f);
        expectVecNear(glm::vec3(object.modelMatrix() * c.axisIn), c.expectedOut);
    }
}

TEST(ObjectTransform, TransformsComposeInTheObjectsFrame) {
    // Rotate first, then scale: the scale acts along the turned axes.
    Object object(MeshType::None);
    // Own X is stretched to 3 and then turned onto world Y, giving (0, 3, 0). Scaling along world
    // axes would leave the turned vector at (0, 1, 0).
    object.rotateZ(90.0f);
    object.scale(3.0f, 1.0f, 1.0f);
    expectVecNear(glm::vec3(object.modelMatrix() * glm::vec4(1, 0, 0, 0)), glm::vec3(0.0f, 3.0f, 0.0f));
}

TEST(ObjectStatic, EveryChangeIsRefusedWithAMessage) {
    const std::pair<const char*, std::function<void(Object&)>> changes[] = {
        {"setModelMatrix", [](Object& o) { o.setModelMatrix(glm::mat4(2.0f)); }},
        {"setPosition", [](Object& o) { o.setPosition(1.0f, 2.0f, 3.0f); }},
        {"translate", [](Object& o) { o.translate(glm::vec3(1.0f, 0.0f, 0.0f)); }},
        {"scale", [](Object& o) { o.scale(2.0f, 2.0f, 2.0f); }},
        {"rotateX", [](Object& o) { o.rotateX(30.0f); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        Object object(MeshType::None);
        // Has to precede setStatic, after which this call would be refused as well.
        object.setPosition(4.0f, 5.0f, 6.0f);
        object.setStatic();
        const glm::mat4 before = object.modelMatrix();
        // Capture starts after the preparation, so the text compared below comes from the one
        // change alone.
        CaptureStderr();
        change.second(object);
        EXPECT_EQ(GetCapturedStderr(), staticRefusal);
        // Zero tolerance: a refused change must leave the matrix exactly as it was, not nearly so.
        expectMatNear(object.modelMatrix(), before, 0.0f);
    }
}

TEST(ObjectDrawing, WithoutAMeshReportsAndDrawsNothing) {
    Object object(MeshType::None);
    CaptureStderr();
    object.activateMeshForDrawing(FrameContext());
    object.draw(FrameContext(), glm::mat4(1.0f));
    // Silent without a mesh: the expected text holds one message for activating and one for
    // drawing, and none for this call.
    object.switchTextureFiltering(1);
    EXPECT_EQ(GetCapturedStderr(),
              "Trying to activate an object without a mesh. this is weird, most probably a bug and I'm going "
              "to die..\n"
              "Trying to draw an object without a mesh. this is weird, most probably a bug and I'm going to "
              "die..\n");
}

// Provides the GL context for tests that load real meshes.
class ObjectMeshTest : public GlTest {};

TEST_F(ObjectMeshTest, TakesItsMeshFromTheCatalogue) {
    Object quad(MeshType::Quad);
    Object secondQuad(MeshType::Quad);
    ASSERT_NE(quad.mesh(), nullptr);
    EXPECT_EQ(quad.mesh(), MeshManager::instance()->loadMesh(MeshType::Quad));
    // Objects of one type share a single mesh, so a change to it through one object is seen by the
    // other.
    EXPECT_EQ(secondQuad.mesh(), quad.mesh());

    CaptureStderr();
    // A value the catalogue has no mesh for must give a null reference.
    Object unknown(static_cast<MeshType>(9));
    // Fetched only to end the capture and keep the output out of the test log; the text itself is
    // not checked.
    GetCapturedStderr();
    EXPECT_EQ(unknown.mesh(), nullptr);

    // loadMesh replaces the reference by the constructor's rules.
    quad.loadMesh(MeshType::None);
    EXPECT_EQ(quad.mesh(), nullptr);
    quad.loadMesh(MeshType::Quad);
    // Dropping the reference did not destroy the mesh: loading again yields the pointer the second
    // object held throughout.
    EXPECT_EQ(quad.mesh(), secondQuad.mesh());
}
