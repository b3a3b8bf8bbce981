/*
 * Builds one of three scenes (the demo's, one from a user's file, or an empty one), advances it
 * and draws it for a camera. The objects set owns what it holds; geometryObjects and
 * particleSystems repeat some of those pointers to say which pass draws them, and lights also owns
 * the lights that objects lacks. The per-frame update walks objects, so a light kept out of that
 * set is not advanced here. Scene objects are drawn through internalDrawObject, which culls,
 * activates the mesh and then draws. In construction the sun must exist before the light step,
 * which positions it.
 */
#include "scene/ObjectManager.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "assets/Mesh.h"
#include "assets/MeshManager.h"
#include "assets/SceneFile.h"
#include "frame/FrameContext.h"
#include "frame/GlTimingSpan.h"
#include "frame/TimingNames.h"
#include "gl/ShaderManager.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/PoseFile.h"
#include "scene/SceneFraming.h"
#include "physics/PhysicalObject.h"
#include "scene/Skybox.h"
#include "scene/SpaceDust.h"
#include "scene/Sztuczka.h"
#include "scene/Util.h"

ObjectManager* ObjectManager::currentInstance = nullptr;

// The twelve boxes: a positive seed gives a box that physics kicks about, a
// negative one a static box resting on the hall.
const ObjectManager::BoxPlacement ObjectManager::boxPlacements[12] = {
    {91854, {-3, 1, 5}, "MatSztuczka01"},    {14968, {-3, 1, -5}, "MatSztuczka02"},
    {87621, {0, 1, 5}, "MatSztuczka03"},     {31685, {0, 1, -5}, "MatSztuczka04"},
    {26987, {3, 1, 5}, "MatSztuczka05"},     {16876, {3, 1, -5}, "MatSztuczka06"},
    {64869, {7, 1, 0}, "MatSztuczka07"},     {-1, {5.5f, 0.6f, -9.2f}, "MatSztuczka08"},
    {-1, {5.5f, 5, -9.2f}, "MatSztuczka05"}, {-1, {-3, 5, -9.2f}, "MatSztuczka08"},
    {-1, {-3, 6, -9.2f}, "MatSztuczka04"},   {-1, {-3, 7, -9.2f}, "MatSztuczka01"},
};

// Null until a manager is constructed and again once the registered one is destroyed; of several
// managers, the last constructed is returned.
ObjectManager* ObjectManager::instance() { return currentInstance; }

ObjectManager::ObjectManager(ShaderManager* shaders, TimingSink* timings) : shaders(shaders), timings(timings) {
    currentInstance = this;
    createBoxes();
    createHall();
    createSkyAndSun();
    createLights();
}

// The order matters: the first step empties the file's pieces but leaves its light positions,
// which the last step reads.
ObjectManager::ObjectManager(ShaderManager* shaders, TimingSink* timings, SceneFileContents* sceneFile)
    : shaders(shaders), timings(timings) {
    currentInstance = this;
    createSceneFileObjects(*sceneFile);
    createSkyAndSun();
    createSceneFileLights(*sceneFile);
}

ObjectManager::ObjectManager(ShaderManager* shaders, TimingSink* timings, Empty) : shaders(shaders), timings(timings) {
    currentInstance = this;
}

ObjectManager::~ObjectManager() {
    // The set keeps its pointers after the objects are gone, because the loop below looks lights
    // up in it by address.
    for (Object* object : objects) delete object;
    // The second light is in both containers: delete it only once.
    for (Light* light : lights)
        if (!objects.count(light)) delete light;
    // A newer manager may have registered itself since; destroying an older one must not
    // unregister it.
    if (currentInstance == this) currentInstance = nullptr;
}

// ---- Scene construction -----------------------------------------------------

void ObjectManager::createBoxes() {
    for (const BoxPlacement& box : boxPlacements) {
        Object* object = new Sztuczka(box.seed, box.position, box.materialName);
        objects.insert(object);
        geometryObjects.push_back(object);
    }
}

void ObjectManager::createHall() {
    // The collision boundary takes part in physics only; it is never drawn.
    PhysicalObject* boundary = new PhysicalObject("kolumny/limes.obj", 0.0f, glm::vec3(0.0f), false);
    objects.insert(boundary);
    physicalObject = boundary;

    PhysicalObject* hall = new PhysicalObject("kolumny/kolumny.obj", 0.0f, glm::vec3(0.0f), false);
    // Puts the hall in the Motion::Static group of drawGeometryObjects.
    hall->setStatic();
    objects.insert(hall);
    geometryObjects.push_back(hall);
    physicalObject = hall;
}

void ObjectManager::createSkyAndSun() {
    skybox = new Skybox();
    skybox->rotateX(180);
    objects.insert(skybox);

    spaceDust = new SpaceDust(shaders);
    objects.insert(spaceDust);
    particleSystems.insert(spaceDust);

    // Left out of geometryObjects, so the geometry passes skip the sun; a caller draws it by
    // handing sun() to drawObject.
    sunObject = new Object(MeshType::LowPolySphere);
    sunObject->setModelMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(40.0f)));
    objects.insert(sunObject);
}

void ObjectManager::createLights() {
    Light* light0 = new Light(nullptr);
    light0->setColor(1, 1, 1);
    if (fileExists("light0PoseFile.tmp")) loadLightPose(light0, "light0PoseFile.tmp");
    lights.push_back(light0);

    Light* light1 = new Light(nullptr);
    light1->setColor(1, 0, 0);
    light1->readAnimFromFile("light1Anim.dae");
    // Being in objects is what lets update play this light's animation. The first light is in
    // lights alone, so it keeps its pose until someone moves it.
    objects.insert(light1);
    lights.push_back(light1);

    // The sun of the first two skyboxes, turned 180 degrees about X as the sky is.
    sunObject->setPosition(337.436f, 189.451f, -319.029f);
}

void ObjectManager::createSceneFileObjects(SceneFileContents& sceneFile) {
    MeshManager* catalogue = MeshManager::instance();
    for (size_t i = 0; i < sceneFile.pieces.size(); ++i) {
        ScenePiece& piece = sceneFile.pieces[i];
        Mesh* mesh = new Mesh(GL_TRIANGLES);
        // Both release() calls hand the arrays over to the mesh and leave the piece's pointers
        // null, so clearing the pieces later frees nothing the mesh uses.
        mesh->loadFromTriangles(piece.vertices.release(), piece.vertexCount, piece.indices.release(),
                                piece.triangleCount);
        const std::string key = "--scene piece " + std::to_string(i);
        // The mesh must be in the catalogue before loadMesh asks for it by key. The index keeps
        // keys distinct within a scene: the first piece is "--scene piece 0".
        catalogue->adoptMesh(key, mesh);
        // Placed in world space already: the identity keeps culling's unscaled spheres right.
        Object* object = new Object(MeshType::None);
        object->loadMesh(key);
        object->setStatic();
        objects.insert(object);
        geometryObjects.push_back(object);
    }
    sceneFile.pieces.clear();
}

void ObjectManager::createSceneFileLights(const SceneFileContents& sceneFile) {
    for (int i = 0; i < 2; ++i) {
        Light* light = new Light(nullptr);
        light->setColor(1, 1, 1);
        light->setModelMatrix(SceneFraming::lightPose(sceneFile.lightPositions[i]));
        // In lights but not in objects, so the destructor's second loop is the one that deletes
        // it.
        lights.push_back(light);
    }
    sunObject->setPosition(337.436f, 189.451f, -319.029f);
}

void ObjectManager::loadLightPose(Light* light, const std::string& fileName) {
    PoseFile pose;
    std::string fault;
    // Without a field of view, at most 64 bytes are read. Only Refused returns early; Unreadable
    // carries on with the identity that read leaves in the pose.
    if (PoseFile::read(fileName, false, &pose, &fault) == PoseFile::Status::Refused) {
        std::cerr << "ObjectManager::loadLightPose: refusing the pose in '" << fileName << "': " << fault
                  << "; the light stays where it was" << std::endl;
        return;
    }
    // A file that does not read gives the identity, as an empty one does.
    light->setModelMatrix(pose.matrix);
}

// ---- Per frame ----------------------------------------------------------------

void ObjectManager::update(float dt) {
    // An unordered set has no fixed order, so no object's update may count on another having run
    // first in the same frame.
    for (Object* object : objects) {
        if (object == spaceDust)
            updateDust(dt);
        else
            object->update(dt);
    }
}

// The dust drifts by transform feedback: its time is GL work, timed as such.
void ObjectManager::updateDust(float dt) {
    // A named local, so it lives until the function returns and encloses the whole update.
    GlTimingSpan span(timings, TimingNames::dustUpdate);
    spaceDust->update(dt);
}

// Conservative test: an object is rejected when its sphere lies wholly behind one plane, so one
// near a corner of the frustum can pass while out of view. Without a mesh or a bounding sphere
// there is nothing to test, and the object counts as visible.
bool ObjectManager::viewFrustrumTest(Object* object, Camera* camera) const {
    Mesh* mesh = object->mesh();
    if (!mesh || !mesh->hasBoundingSphere()) return true;
    if (camera->fovy < 1.0f) return true;
    glm::vec3 centre = glm::vec3(object->modelMatrix() * glm::vec4(mesh->boundingSphereCenter(), 1.0f));
    float radius = mesh->boundingSphereRadius();
    for (const Camera::Plane& plane : camera->viewPlanes()) {
        // A plane holds its offset first and then its normal, which points inwards and must have
        // unit length for this to be a distance. With radius 2, a centre at -1.5 still reaches
        // inside and is kept, while one at -2.5 is culled.
        float distance = plane[0] + plane[1] * centre.x + plane[2] * centre.y + plane[3] * centre.z;
        if (distance < -radius) return false;
    }
    return true;
}

void ObjectManager::internalDrawObject(const FrameContext& frame, Object* object, Camera* camera) {
    if (!viewFrustrumTest(object, camera)) return;
    object->activateMeshForDrawing(frame);
    object->draw(frame, camera->viewProjectionMatrix());
}

// A template because geometryObjects is a vector and particleSystems an unordered set. The camera
// is activated once, before the loop, since internalDrawObject does not do it.
template <class Objects>
void ObjectManager::drawAll(const FrameContext& frame, const Objects& list, Camera* camera) {
    camera->activate();
    for (Object* object : list) internalDrawObject(frame, object, camera);
}

void ObjectManager::drawGeometryObjects(const FrameContext& frame, Camera* camera) {
    drawAll(frame, geometryObjects, camera);
}

void ObjectManager::drawGeometryObjects(const FrameContext& frame, Camera* camera, Motion motion) {
    camera->activate();
    for (Object* object : geometryObjects) {
        // The two Motion values split the list without overlap, so one call with each covers every
        // geometry object once.
        if (object->isStaticObject() == (motion == Motion::Static)) internalDrawObject(frame, object, camera);
    }
}

void ObjectManager::drawParticleSystems(const FrameContext& frame, Camera* camera) {
    drawAll(frame, particleSystems, camera);
}

void ObjectManager::drawObject(const FrameContext& frame, Object* object, Camera* camera) {
    camera->activate();
    internalDrawObject(frame, object, camera);
}

void ObjectManager::drawSkyBox(const FrameContext& frame, Camera* camera) {
    camera->activate();
    // The camera can differ from call to call, so it is set before updatePosition reads it. Both
    // come before the draw, whose culling and matrices use the new position.
    skybox->setCamera(camera);
    skybox->updatePosition();
    // The cube is centred on the camera and seen from inside, so its faces must not be culled by
    // their winding. Culling is switched on afterwards, whatever its state was before.
    glDisable(GL_CULL_FACE);
    internalDrawObject(frame, skybox, camera);
    glEnable(GL_CULL_FACE);
}

void ObjectManager::drawScreenQuad(const FrameContext& frame) {
    frame.camera->activate();
    Mesh* quad = MeshManager::instance()->loadMesh(MeshType::Quad);
    quad->activate(frame.unbufferedGeometry);
    // The quad neither tests nor changes depth, so it covers the screen whatever was drawn before.
    // Both states are left enabled at the end, not restored to earlier values.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glm::mat4 flipDepth(1.0f);
    // Negates z and leaves x and y alone: a depth of 0.5 becomes -0.5.
    flipDepth[2][2] = -1.0f;
    quad->draw(frame, glm::mat4(1.0f), flipDepth);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}
