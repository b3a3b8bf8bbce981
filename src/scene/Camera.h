#pragma once
#include <array>
#include <string>

#include <glm/glm.hpp>

#include "scene/Object.h"

struct PoseFile;

// A perspective camera looking down its local -Z axis, optionally following a
// parent object, with six frustum planes cached for culling. It has no mesh.
class Camera : public Object {
public:
    // Each plane is {d, nx, ny, nz}: a point x is inside when d + n·x >= 0.
    using Plane = std::array<float, 4>;
    using Planes = std::array<Plane, 6>;
    enum PlaneIndex { Left = 0, Right = 1, Top = 2, Bottom = 3, Near = 4, Far = 5 };

    Camera(float fovy, float near, float far, Object* parent);
    ~Camera() override;

    void setViewport(int width, int height);
    glm::ivec2 viewPort() const;
    // Makes the viewport the GL viewport.
    void activate();

    void setFovY(float degrees);
    // Applied only when the result stays strictly between 10 and 90 degrees.
    void increaseFovy(float deltaDegrees);

    void setModelMatrix(const glm::mat4& m) override;
    // Parent's model matrix × the camera's own; the camera's own without parent.
    glm::mat4 cumulatedModelMatrix() const;
    glm::vec3 position() const override;
    glm::mat4 viewMatrix() const;
    glm::mat4 viewProjectionMatrix() const;
    glm::mat4 inverseViewProjectionMatrix() const;
    glm::vec3 ViewDirection() const;
    glm::vec4 upVector() const;
    // Columns U, V, W: sx·U + sy·V + W for sx, sy in [-1, 1] sweeps the
    // frustum's cross-section at distance 1 in front of the camera.
    glm::mat4 UVW() const;

    void updateFrustum();
    // Recomputes the planes first if they are stale.
    const Planes& viewPlanes();

    // The pose file (see PoseFile): the own model matrix (16 floats,
    // column-major) then the field of view (1 float), raw native floats.
    // Loading a file that is short keeps the identity for missing matrix
    // elements and the current field of view when its float is missing. False
    // when the file cannot be opened or read, and when it holds a pose that
    // cannot be taken (a matrix element that is not finite, a field of view
    // outside (0, 180) degrees): that pose is refused with a message naming the
    // file, and the camera keeps its own.
    bool loadPoseFromFile(const std::string& fileName);
    // Takes a pose that PoseFile::read accepted: its matrix, and its field of
    // view when it holds one.
    void takePose(const PoseFile& pose);
    // Whole or not at all (AtomicFileWriter); false, with the reason in
    // `error` (when given) and the file as it was, when it cannot be written.
    bool savePoseToFile(const std::string& fileName, std::string* error = nullptr) const;

    Object* parent = nullptr;
    int viewportWidth = 0;
    int viewportHeight = 0;
    float nearPlane;
    float farPlane;
    float fovy;
    // Set by construction, setModelMatrix and a change of angle or viewport.
    bool frustumDirty = true;
    Planes planes{};
    glm::mat4 projection;
    // How often the planes were computed.
    int frustumUpdateCount = 0;
    // Poses loaded from files so far: each is a cut, after which nothing seen
    // before continues (the temporal indirect light starts again).
    unsigned poseLoads = 0;

private:
    float aspect() const;
    float tanHalfFovy() const;
    void updateProjection();
};
