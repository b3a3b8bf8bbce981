// The scene container with the demo content in a real GL context: what the
// constructor builds and where, the light pose read at start-up, frustum
// culling, and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "GlmExpect.h"
#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/Mesh.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"
#include "physics/PhysicalObject.h"
#include "scene/Skybox.h"
#include "scene/SpaceDust.h"
#include "scene/Sztuczka.h"
#include "support/GlContext.h"
#include "support/TestFrame.h"
#include "support/TempWorkDir.h"

namespace {

// Each test here gets a working directory of its own from SetUp, builds the demo scene with
// buildScene, and then checks the container's public lists or calls its culling and drawing
// methods with a camera set up by hand. The scene is a global singleton that lives from buildScene
// to TearDown, so just one exists at a time. A file the scene should find at start-up has to be
// written between SetUp and buildScene. SphereMesh and MeshHolder serve the frustum test, which
// needs bounding spheres of exact size and place.
class ObjectManagerSceneTest : public GlTest {
protected:
    // The directory is entered before the test body runs, so a plain name such as
    // "light0PoseFile.tmp" means the same file to the test and to the scene's constructor.
    void SetUp() override {
        GlTest::SetUp();
        workDir.reset(new TempWorkDir());
    }
    // The scene goes first, while its working directory still exists. Deleting is harmless when a
    // test stopped before buildScene, because the pointer is then null. The check on instance()
    // holds the destructor to clearing the singleton, which the next test's buildScene relies on.
    void TearDown() override {
        delete scene;
        EXPECT_EQ(ObjectManager::instance(), nullptr);
        workDir.reset();
    }
    // Kept apart from SetUp so that a test can place files first. The pointer is stored before the
    // assertion, so TearDown frees the scene even if the assertion fails; that failure leaves this
    // helper only, not the calling test.
    void buildScene() {
        scene = new ObjectManager(Application::instance()->shaderManager(), nullptr);
        ASSERT_EQ(ObjectManager::instance(), scene);
    }

    // Held by pointer so that TearDown can choose the moment it ends, after the scene is gone.
    std::unique_ptr<TempWorkDir> workDir;
    // Owned by the fixture and deleted in TearDown; a test must not delete it.
    ObjectManager* scene = nullptr;
};

// A mesh that is only a bounding sphere, for the frustum test.
class SphereMesh : public Mesh {
public:
    // Writes the protected sphere fields directly, without any vertices. The flag matters as much
    // as the numbers: a mesh without a bounding sphere is expected to pass the frustum test
    // wherever it is.
    SphereMesh(glm::vec3 centre, float radius) : Mesh(GL_TRIANGLES) {
        boundingSphereCenter_ = centre;
        boundingSphereRadius_ = radius;
        hasBoundingSphere_ = true;
    }
};

// An object drawn with a given mesh (or none).
class MeshHolder : public Object {
public:
    // MeshType::None leaves the reference null, and it is then pointed at the caller's mesh. The
    // frustum test passes meshes from its own stack, declared before the holder so that they
    // outlive it.
    explicit MeshHolder(Mesh* mesh) : Object(MeshType::None) { meshRef = mesh; }
};

bool isIn(const std::unordered_set<Object*>& set, Object* object) { return set.count(object) != 0; }

}  // namespace

// ---- Construction ----------------------------------------------------------------------

TEST_F(ObjectManagerSceneTest, BuildsTheDemoSceneInTableOrder) {
    buildScene();
    struct Box {
        glm::vec3 position;
        bool isStatic;
    } boxes[] = {
        {{-3, 1, 5}, false},      {{-3, 1, -5}, false},   {{0, 1, 5}, false},     {{0, 1, -5}, false},
        {{3, 1, 5}, false},       {{3, 1, -5}, false},    {{7, 1, 0}, false},     {{5.5f, 0.6f, -9.2f}, true},
        {{5.5f, 5, -9.2f}, true}, {{-3, 5, -9.2f}, true}, {{-3, 6, -9.2f}, true}, {{-3, 7, -9.2f}, true},
    };
    // An assertion rather than an expectation, since the code below indexes elements 0 to 12.
    ASSERT_EQ(scene->geometryObjects.size(), 13u) << "twelve boxes and the hall";
    // Boxes are compared by index, so changing the order in which the scene makes them fails here
    // even if every box is still present.
    for (size_t i = 0; i < 12; ++i) {
        Object* box = scene->geometryObjects[i];
        expectVecNear(box->position(), boxes[i].position);
        EXPECT_EQ(box->isStaticObject(), boxes[i].isStatic) << "box " << i + 1;
        ASSERT_NE(box->mesh(), nullptr) << "box " << i + 1;
        EXPECT_TRUE(isIn(scene->objects, box)) << "box " << i + 1;
    }
    // The hall follows the twelve boxes, hence index 12. Other tests in this file rely on that
    // place too.
    Object* hall = scene->geometryObjects[12];
    EXPECT_TRUE(hall->isStaticObject());
    EXPECT_TRUE(isIn(scene->objects, hall));

    // Set: 12 boxes, the collision boundary, the hall, sky, dust, sun, the second light.
    EXPECT_EQ(scene->objects.size(), 18u);
    ASSERT_NE(scene->spaceDust, nullptr);
    EXPECT_TRUE(isIn(scene->objects, scene->spaceDust));
    // The dust is held in two sets: among all objects and, as the sole member, among the particle
    // systems.
    EXPECT_EQ(scene->particleSystems, std::unordered_set<Object*>{scene->spaceDust});
    for (size_t i = 0; i < 12; ++i) {
        // The cast gives access to mass() and at the same time proves the type; it yields null for
        // an object of another class.
        auto* box = dynamic_cast<Sztuczka*>(scene->geometryObjects[i]);
        ASSERT_NE(box, nullptr) << "box " << i + 1;
        // Mass 0 goes with the static flag: boxes 8 to 12 are fixed, boxes 1 to 7 weigh 1.
        EXPECT_EQ(box->mass(), boxes[i].isStatic ? 0.0f : 1.0f) << "box " << i + 1;
    }
    EXPECT_EQ(scene->physicalObject, hall) << "the last physical model made";
    ASSERT_NE(scene->skybox, nullptr);
    EXPECT_TRUE(isIn(scene->objects, scene->skybox));
    ASSERT_NE(scene->sun(), nullptr);
    EXPECT_TRUE(isIn(scene->objects, scene->sun()));
    // Sky and sun belong to the general set but must stay out of the geometry list, which is what
    // drawGeometryObjects is measured against below.
    for (Object* object : scene->geometryObjects) {
        EXPECT_NE(object, scene->skybox);
        EXPECT_NE(object, scene->sun());
    }
}

// Finds the boundary by elimination: whatever remains in the set after the known members are
// skipped must be it, and being absent from the geometry list is what keeps it from being drawn as
// geometry.
TEST_F(ObjectManagerSceneTest, TheCollisionBoundaryIsUpdatedButNeverDrawn) {
    buildScene();
    // The objects of the set that are neither geometry, sky, sun nor light: the boundary alone.
    int others = 0;
    for (Object* object : scene->objects) {
        bool listed = std::find(scene->geometryObjects.begin(), scene->geometryObjects.end(), object) !=
                      scene->geometryObjects.end();
        if (listed || object == scene->skybox || object == scene->sun() || object == scene->lights[1] ||
            object == scene->spaceDust)
            continue;
        ++others;
        ASSERT_NE(object->mesh(), nullptr);
        auto* boundary = dynamic_cast<PhysicalObject*>(object);
        ASSERT_NE(boundary, nullptr) << "the boundary takes part in physics";
        EXPECT_EQ(boundary->mass(), 0.0f);
        EXPECT_NE(object->mesh(), scene->geometryObjects[12]->mesh()) << "the boundary is its own model";
    }
    // Of the 18 objects, 13 are geometry and 4 are sky, sun, second light and dust, which leaves
    // 18 - 17 = 1.
    EXPECT_EQ(others, 1);
}

TEST_F(ObjectManagerSceneTest, TwoLightsOnlyTheSecondOfWhichIsUpdated) {
    buildScene();
    ASSERT_EQ(scene->lights.size(), 2u);
    Light* first = scene->lights[0];
    Light* second = scene->lights[1];
    // Absence from the set goes together with the animated flag checked below: the first light is
    // the one that does not move by itself.
    EXPECT_FALSE(isIn(scene->objects, first));
    EXPECT_TRUE(isIn(scene->objects, second));
    expectVecNear(first->color(), glm::vec3(1, 1, 1));
    expectVecNear(second->color(), glm::vec3(1, 0, 0));
    EXPECT_FALSE(first->animated);
    EXPECT_TRUE(second->animated) << "the second light follows its animation file";
    // Without a pose file the first light stays at the origin, unrotated.
    expectMatNear(first->modelMatrix(), glm::mat4(1.0f), 0.0f);
}

TEST_F(ObjectManagerSceneTest, SkyIsTurnedOverAndTheSunSitsWhereTheSkyShowsIt) {
    buildScene();
    // 180 degrees about X: Y and Z flip.
    glm::mat4 sky = scene->skybox->modelMatrix();
    expectVecNear(glm::vec3(sky[0]), glm::vec3(1, 0, 0));
    expectVecNear(glm::vec3(sky[1]), glm::vec3(0, -1, 0));
    expectVecNear(glm::vec3(sky[2]), glm::vec3(0, 0, -1));
    glm::mat4 sun = scene->sun()->modelMatrix();
    // The expected values carry three decimals, so rounding alone can put them off by 0.0005; the
    // tolerance of 0.001 leaves room for that.
    expectVecNear(glm::vec3(sun[3]), glm::vec3(337.436f, 189.451f, -319.029f), 1e-3f);
    // The length of each of the first three columns is the scale along that axis, whatever the
    // rotation, so this checks a uniform size of 40.
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(glm::length(glm::vec3(sun[axis])), 40.0f, 1e-4f);
}

TEST_F(ObjectManagerSceneTest, TheFirstLightTakesThePoseFileAtStartUp) {
    // Translating first and rotating afterwards leaves column 3 at (1.5, 7, -2), which is why the
    // camera's position can be compared with the same numbers at the end. The rotation makes a
    // transposed read show up.
    glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 7.0f, -2.0f));
    pose = glm::rotate(pose, glm::radians(-60.0f), glm::vec3(1, 0, 0));
    FILE* file = std::fopen("light0PoseFile.tmp", "wb");
    ASSERT_NE(file, nullptr);
    // glm stores the matrix as 16 consecutive floats, column by column, so one write from the
    // first element covers all 64 bytes.
    ASSERT_EQ(std::fwrite(&pose[0][0], sizeof(float), 16, file), 16u);
    // Closing flushes the buffered bytes, so it must come before the scene is built and reads the
    // file.
    std::fclose(file);
    buildScene();
    expectMatNear(scene->lights[0]->modelMatrix(), pose, 0.0f);
    // The light's own camera has to move with the light, not just the light's matrix.
    expectVecNear(scene->lights[0]->camera->position(), glm::vec3(1.5f, 7.0f, -2.0f));
}

// ---- Frustum test ------------------------------------------------------------------------

TEST_F(ObjectManagerSceneTest, FrustumTestCullsOnlySpheresWhollyOutsideAPlane) {
    buildScene();
    // At the origin looking down -Z, square, near 1, far 100, 70 degrees: the
    // left plane meets z = -10 at x = -10 tan 35° = -7.002.
    struct Case {
        const char* name;
        bool hasSphere;
        glm::vec3 centre;  // in model space
        float radius;
        glm::mat4 model;
        float fovy;
        bool drawn;
    } cases[] = {
        {"no bounding sphere", false, {0, 0, 10}, 1, glm::mat4(1), 70, true},
        {"in front", true, {0, 0, -10}, 1, glm::mat4(1), 70, true},
        {"behind the near plane by more than the radius", true, {0, 0, 0.01f}, 1, glm::mat4(1), 70, false},
        {"straddling the near plane", true, {0, 0, -1}, 0.5f, glm::mat4(1), 70, true},
        {"straddling the left plane", true, {-7.5f, 0, -10}, 1, glm::mat4(1), 70, true},
        {"left of the left plane", true, {-9.5f, 0, -10}, 1, glm::mat4(1), 70, false},
        {"above the top plane", true, {0, 9.5f, -10}, 1, glm::mat4(1), 70, false},
        {"straddling the far plane", true, {0, 0, -100.5f}, 1, glm::mat4(1), 70, true},
        {"beyond the far plane", true, {0, 0, -102}, 1, glm::mat4(1), 70, false},
        {"behind the camera", true, {0, 0, 10}, 1, glm::mat4(1), 70, false},
        {"behind the camera, culling off below 1 degree", true, {0, 0, 10}, 1, glm::mat4(1), 0.5f, true},
        {"the centre goes through the model matrix",
         true,
         {0, 0, 10},
         1,
         glm::translate(glm::mat4(1), glm::vec3(0, 0, -20)),
         70,
         true},
        // Scaled by 40 the sphere would reach into the view; the radius stays 1.
        {"the scale is ignored",
         true,
         {0, 0, 0},
         1,
         glm::scale(glm::translate(glm::mat4(1), glm::vec3(0, 0, 10)), glm::vec3(40)),
         70,
         false},
    };
    // A sphere is culled when its centre lies farther outside a plane than its radius. For the
    // left plane the signed distance is x cos 35° - z sin 35°: at x = -7.5, z = -10 it is about
    // -0.41, within the radius of 1, so it is drawn; at x = -9.5 it is about -2.05, so it is
    // culled. At z = 0.01 the near plane is 1.01 away, just over the radius.
    for (const Case& c : cases) {
        Camera camera(c.fovy, 1.0f, 100.0f, nullptr);
        // An aspect ratio of 1 is what the table's side and top cases assume.
        camera.setViewport(100, 100);
        SphereMesh sphere(c.centre, c.radius);
        Mesh plain(GL_TRIANGLES);
        MeshHolder object(c.hasSphere ? static_cast<Mesh*>(&sphere) : &plain);
        object.setModelMatrix(c.model);
        EXPECT_EQ(scene->viewFrustrumTest(&object, &camera), c.drawn) << c.name;
    }
    Camera camera(70.0f, 1.0f, 100.0f, nullptr);
    MeshHolder meshless(nullptr);
    // With no mesh there is no sphere to test, so the answer must be to draw, not a null
    // dereference.
    EXPECT_TRUE(scene->viewFrustrumTest(&meshless, &camera)) << "an object without a mesh";
}

// ---- Drawing -------------------------------------------------------------------------------

TEST_F(ObjectManagerSceneTest, DrawingTheGeometryCullsWithTheCamerasFrustum) {
    buildScene();
    Application::instance()->shaderManager()->activateShader(ShaderManager::ShaderName::DeferredGeometry);
    FrameStatistics statistics;
    unsigned allTriangles = 0;
    // With culling off, the statistics must reach exactly this sum, so each object has to be drawn
    // once.
    for (Object* object : scene->geometryObjects) allTriangles += unsigned(object->mesh()->numElements());
    // With a sum of 0 both cases below would expect 0, and the test could not tell culling from
    // drawing.
    ASSERT_GT(allTriangles, 0u);

    // High above the hall looking up: every object lies behind the camera.
    const glm::mat4 lookingUp =
        glm::rotate(glm::translate(glm::mat4(1), glm::vec3(0, 500, 0)), glm::radians(90.0f), glm::vec3(1, 0, 0));
    // The turn of +90 degrees about X takes the viewing direction from -Z to +Y. At 70 degrees
    // nothing may be drawn; at 0.5 degrees, below the limit of 1, culling is off and everything is
    // drawn from the same place.
    struct Case {
        float fovy;
        unsigned triangles;
    } cases[] = {{70.0f, 0u}, {0.5f, allTriangles}};
    for (const Case& c : cases) {
        Camera camera(c.fovy, 0.01f, 1000.0f, nullptr);
        camera.setViewport(64, 48);
        camera.setModelMatrix(lookingUp);
        // Both cases share one statistics object, so the count restarts here.
        statistics.drawnTriangles = 0;
        scene->drawGeometryObjects(
            testFrame(Application::instance()->shaderManager(), &camera, scene, &statistics), &camera);
        EXPECT_EQ(statistics.drawnTriangles, c.triangles) << "fovy " << c.fovy;
        // GL returns x, y, width and height; elements 2 and 3 are the size.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 64) << "the camera's viewport is made current";
        EXPECT_EQ(viewport[3], 48);
    }
}

TEST_F(ObjectManagerSceneTest, TheSkyboxFollowsTheCameraItIsDrawnFor) {
    buildScene();
    Application::instance()->shaderManager()->activateShader(ShaderManager::ShaderName::DeferredSkyBox);
    Camera camera(70.0f, 0.01f, 1000.0f, nullptr);
    camera.setViewport(64, 48);
    // Two positions show that the second draw moves the sky on from where the first one left it.
    for (glm::vec3 position : {glm::vec3(10, 2, -3), glm::vec3(20, 2, -3)}) {
        camera.setModelMatrix(glm::translate(glm::mat4(1), position));
        // Switched off beforehand so that the check after the draw can pass only if drawSkyBox
        // itself enables culling.
        glDisable(GL_CULL_FACE);
        scene->drawSkyBox(testFrame(Application::instance()->shaderManager(), &camera, scene), &camera);
        expectVecNear(scene->skybox->position(), position);
        // Following the camera may change the position only; the Y column still shows the half
        // turn about X.
        expectVecNear(glm::vec3(scene->skybox->modelMatrix()[1]), glm::vec3(0, -1, 0));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "face culling is back on after the sky";
    }
}
