#include "support/PassScene.h"

#include <cstdio>
#include <string>

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/Application.h"
#include "app/Renderer.h"
#include "assets/DataManager.h"
#include "assets/MaterialDescription.h"
#include "assets/Mesh.h"
#include "assets/TextureManager.h"
#include "gl/Framebuffer.h"
#include "passes/GLDebugDrawer.h"
#include "physics/PhysicalObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/ObjectAnimator.h"
#include "scene/ObjectManager.h"
#include "scene/Skybox.h"
#include "scene/SpaceDust.h"
#include "support/MeshBuilder.h"

namespace {

// ---- The scene's kinds of object ------------------------------------------------

// An object drawn with a mesh the test made rather than one of the catalogue's.
class MeshedObject : public Object {
public:
    explicit MeshedObject(Mesh* mesh) : Object(MeshType::None) { meshRef = mesh; }
};

// A rigid body drawn with a mesh the test made.
class MeshedBody : public PhysicalObject {
public:
    MeshedBody(Mesh* mesh, btCollisionShape* shape, float mass) : PhysicalObject(MeshType::None, shape, mass) {
        meshRef = mesh;
    }
};

// The pose of something at `eye` that looks at `target`, the world's Y up.
glm::mat4 lookingAt(const glm::vec3& eye, const glm::vec3& target) {
    return glm::inverse(glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f)));
}

// A light on a keyframed path of three keys, 5 s apart, always looking at the floor's centre.
class PathLight : public Light {
public:
    explicit PathLight(const glm::vec3 (&keys)[3]) : Light(nullptr) {
        animator = new ObjectAnimator();
        for (int k = 0; k < 3; ++k) {
            animator->addKeyFrame(5.0f * float(k), keys[k]);
            animator->addKeyFrame(5.0f * float(k), glm::quat_cast(glm::mat3(lookingAt(keys[k], glm::vec3(0.0f)))));
        }
        animated = animator->build();
        setModelMatrix(animator->transformationForTime(0.0f));
    }
};

// ---- Materials and their textures ---------------------------------------------------

// A side × side checker of `cells` squares per side in two colours, as a binary PPM file.
void writeChecker(const std::string& path, int side, int cells, const unsigned char (&a)[3],
                  const unsigned char (&b)[3]) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", side, side);
    const int cell = side / cells;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) std::fwrite(((x / cell + y / cell) % 2) ? a : b, 1, 3, file);
    std::fclose(file);
}

int texturedMaterial(const std::string& texture) {
    MaterialDescription material;
    material.type = MaterialType::Textured;
    material.diffuseTexture = TextureManager::instance()->loadTexture(texture);
    packColour(material.diffuseRGBA, 1.0f, 1.0f, 1.0f, 255);
    material.phongExponent = 20.0f;
    return DataManager::instance()->addMaterialDescription(material);
}

int flatColourMaterial(float r, float g, float b) {
    MaterialDescription material;
    material.type = MaterialType::FlatColour;
    packColour(material.diffuseRGBA, r, g, b, 255);
    material.phongExponent = 20.0f;
    return DataManager::instance()->addMaterialDescription(material);
}

// The scene container without the demo's objects, left for the test's own.
ObjectManager* emptyScene(ShaderManager* shaders) { return new ObjectManager(shaders, nullptr, ObjectManager::Empty{}); }

}  // namespace

PassScene::PassScene() {
    physicsWorld = PhysicsWorld::shared();
    debugDrawer = new GLDebugDrawer(&shaders);
    debugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe);
    physicsWorld->setDebugDrawer(debugDrawer);
    Renderer::setGlobalGlState();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    camera.setModelMatrix(lookingAt(cameraEye, glm::vec3(0.0f)));
    camera.setViewport(width, height);
    scene = emptyScene(&shaders);
    buildScene();
    // The texture set-up of the program's start: upload, filter, bind.
    const int filtering = Application::textureModeFor(true, true);
    TextureManager::instance()->openGlUpload();
    TextureManager::instance()->switchFiltering(filtering);
    for (Object* object : scene->objects) object->switchTextureFiltering(filtering);
    TextureManager::instance()->bindTextures();
    output = new Framebuffer(nullptr, nullptr);
    output->resize(width, height);
}

Mesh* PassScene::keep(Mesh* mesh) {
    meshes.emplace_back(mesh);
    return mesh;
}

void PassScene::buildScene() {
    // Two size classes of texture: 256 texels for the floor, 512 for the panel.
    writeChecker("floor.ppm", 256, 8, {200, 190, 170}, {90, 80, 70});
    writeChecker("panel.ppm", 512, 4, {40, 90, 200}, {230, 230, 230});
    const int floorMaterial = texturedMaterial("floor.ppm");
    const int panelMaterial = texturedMaterial("panel.ppm");
    const int boxMaterials[2] = {flatColourMaterial(0.8f, 0.2f, 0.1f), flatColourMaterial(0.2f, 0.7f, 0.3f)};
    const int sunMaterial = flatColourMaterial(1.0f, 0.9f, 0.6f);

    // The boxes come first in the list, before the static surfaces they rest on.
    const glm::vec3 boxDrops[2] = {{-1.0f, 2.5f, 1.0f}, {1.5f, 3.5f, -1.0f}};
    for (int i = 0; i < 2; ++i) {
        MeshBuilder box;
        box.addBox(glm::vec3(0.0f), 0.5f, boxMaterials[i]);
        boxes[i] = new MeshedBody(keep(box.build()), PhysicalObject::unitBoxShape(), 1.0f);
        boxes[i]->setPosition(boxDrops[i]);
        scene->objects.insert(boxes[i]);
        scene->geometryObjects.push_back(boxes[i]);
    }

    // The floor holds the boxes up: a static plane at its height.
    MeshBuilder floorMesh;
    floorMesh.addGrid(glm::vec3(0.0f), glm::vec3(20.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, -20.0f), 80, floorMaterial,
                      4.0f);
    floorShape = std::make_unique<btStaticPlaneShape>(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    floor = new MeshedBody(keep(floorMesh.build()), floorShape.get(), 0.0f);
    floor->setStatic();
    scene->objects.insert(floor);
    scene->geometryObjects.push_back(floor);
    scene->physicalObject = static_cast<PhysicalObject*>(floor);

    MeshBuilder panelMesh;
    panelMesh.addQuad(glm::vec3(-4.0f, 2.0f, -6.0f), glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0.0f, 2.0f, 0.0f),
                      panelMaterial);
    panel = new MeshedObject(keep(panelMesh.build()));
    panel->setStatic();
    scene->objects.insert(panel);
    scene->geometryObjects.push_back(panel);

    scene->skybox = new Skybox();
    scene->objects.insert(scene->skybox);
    scene->spaceDust = new SpaceDust(&shaders);
    scene->objects.insert(scene->spaceDust);
    scene->particleSystems.insert(scene->spaceDust);

    MeshBuilder sunMesh;
    sunMesh.addSphere(glm::vec3(0.0f), 1.0f, 12, sunMaterial);
    scene->sunObject = new MeshedObject(keep(sunMesh.build()));
    scene->sunObject->setModelMatrix(glm::scale(glm::translate(glm::mat4(1.0f), sunPosition), glm::vec3(sunRadius)));
    scene->objects.insert(scene->sunObject);

    // Both lights look steeply down, so the floor fills their maps.
    stillLight = new Light(nullptr);
    stillLight->setColor(1.0f, 1.0f, 1.0f);
    stillLight->setModelMatrix(lookingAt(glm::vec3(2.0f, 10.0f, 3.0f), glm::vec3(0.0f)));
    scene->lights.push_back(stillLight);
    const glm::vec3 path[3] = {{-3.0f, 10.0f, 2.0f}, {-2.0f, 10.0f, 3.0f}, {-1.0f, 10.0f, 4.0f}};
    movingLight = new PathLight(path);
    movingLight->setColor(1.0f, 0.0f, 0.0f);
    scene->objects.insert(movingLight);
    scene->lights.push_back(movingLight);
}

PassScene::~PassScene() {
    delete output;
    delete scene;
    meshes.clear();
    physicsWorld->setDebugDrawer(nullptr);
    delete debugDrawer;
}

FrameContext PassScene::frame() {
    FrameContext context;
    context.camera = &camera;
    context.scene = scene;
    context.shaders = &shaders;
    context.statistics = &statistics;
    context.width = width;
    context.height = height;
    return context;
}

void PassScene::update(float dt) {
    camera.update(dt);
    scene->update(dt);
    physicsWorld->stepSimulation(dt, 7, 1.0f / 60.0f);
}
