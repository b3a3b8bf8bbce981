#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

class Camera;
class ShaderManager;
class TimingSink;
struct FrameContext;
class Light;
class Object;
class PhysicalObject;
class Skybox;
class SpaceDust;
struct SceneFileContents;

// The scene: builds the demo scene, owns its objects, advances them every frame
// and draws them for a camera, culling each object's bounding sphere against
// the camera's six frustum planes.
class ObjectManager {
public:
    // `shaders` serves the dust's transform feedback; `timings` (may be null)
    // receives the time of the dust's update.
    ObjectManager(ShaderManager* shaders, TimingSink* timings);
    // A user's scene instead of the demo's hall, boxes and their physics: every
    // piece of `sceneFile` becomes a static object (its vertex arrays move into
    // its mesh), the two lights are placed above its centre; the sky, the sun
    // and the dust stay.
    ObjectManager(ShaderManager* shaders, TimingSink* timings, SceneFileContents* sceneFile);
    // An empty scene, for a caller that makes its own objects (the pass tests).
    struct Empty {};
    ObjectManager(ShaderManager* shaders, TimingSink* timings, Empty);
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    static ObjectManager* instance();

    void update(float dt);
    Object* sun() const { return sunObject; }

    // True when the object may be visible: its unscaled bounding sphere is not
    // wholly outside any of the camera's planes.
    bool viewFrustrumTest(Object* object, Camera* camera) const;
    // Each draws for `camera`, which may be the frame's or a light's.
    void drawGeometryObjects(const FrameContext& frame, Camera* camera);
    // Only the static geometry objects (frozen by setStatic), or only the others.
    enum class Motion { Static, Moving };
    void drawGeometryObjects(const FrameContext& frame, Camera* camera, Motion motion);
    void drawParticleSystems(const FrameContext& frame, Camera* camera);
    void drawObject(const FrameContext& frame, Object* object, Camera* camera);
    void internalDrawObject(const FrameContext& frame, Object* object, Camera* camera);
    void drawSkyBox(const FrameContext& frame, Camera* camera);
    // The full-screen quad, with the frame's camera.
    void drawScreenQuad(const FrameContext& frame);

    std::unordered_set<Object*> objects;
    std::vector<Object*> geometryObjects;
    std::unordered_set<Object*> particleSystems;
    std::vector<Light*> lights;
    PhysicalObject* physicalObject = nullptr;
    Object* sunObject = nullptr;
    Skybox* skybox = nullptr;
    SpaceDust* spaceDust = nullptr;

    // Reads the first 64 bytes of a pose file as a column-major matrix into the
    // light; elements not in the file keep their identity values. A matrix
    // with an element that is not finite is refused with a message naming the
    // file, and the light keeps its matrix.
    static void loadLightPose(Light* light, const std::string& fileName);

private:
    void updateDust(float dt);

    struct BoxPlacement {
        int seed;
        glm::vec3 position;
        const char* materialName;
    };
    static const BoxPlacement boxPlacements[12];

    void createBoxes();
    void createHall();
    void createSkyAndSun();
    void createLights();
    void createSceneFileObjects(SceneFileContents& sceneFile);
    void createSceneFileLights(const SceneFileContents& sceneFile);
    template <class Objects>
    void drawAll(const FrameContext& frame, const Objects& objects, Camera* camera);

    ShaderManager* shaders;
    TimingSink* timings;

    static ObjectManager* currentInstance;
};
