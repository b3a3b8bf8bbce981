/*
 * Derives the projection from angle, viewport and clip distances, and the view from the camera's
 * matrix combined with its parent's. The projection is rebuilt at once on a change, while the
 * culling planes are only marked stale and recomputed when viewPlanes is next called. A parent
 * that moves does not mark them by itself, which is why Light sets its camera's matrix again after
 * its own. Poses read from a file pass through the same setters, so they refresh the same state.
 */
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <GL/glew.h>

#include "scene/PoseFile.h"

namespace {

const float degreesToRadians = 0.017453292f;

// The plane through a, b and c whose normal points to the side from which
// a, b, c turn counter-clockwise.
Camera::Plane planeThrough(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    // The edges are normalised first so that their lengths do not shrink the product: near-plane
    // edges of about 0.001 would give a vector of about 0.000001.
    const glm::vec3 n = glm::normalize(glm::cross(glm::normalize(b - a), glm::normalize(c - a)));
    // d is chosen so that d + n·a = 0. With n = (0, 0, -1) and a = (0, 0, -1), d is -1, and a
    // point at z = -3 gives -1 + 3 = 2, inside.
    return {-glm::dot(n, a), n.x, n.y, n.z};
}

}  // namespace

Camera::Camera(float fovy, float near, float far, Object* parent)
    : Object(MeshType::None), parent(parent), nearPlane(near), farPlane(far), fovy(fovy) {
    updateProjection();
}

Camera::~Camera() = default;

// ---------------------------------------------------------------- projection

void Camera::setViewport(int width, int height) {
    // Compared before the new size is stored; setting the same size again keeps the cached planes.
    if (width != viewportWidth || height != viewportHeight) frustumDirty = true;
    viewportWidth = width;
    viewportHeight = height;
    updateProjection();
}

glm::ivec2 Camera::viewPort() const { return glm::ivec2(viewportWidth, viewportHeight); }

void Camera::activate() { glViewport(0, 0, viewportWidth, viewportHeight); }

void Camera::setFovY(float degrees) {
    // The side planes depend on the angle, so a zoom must re-cull.
    if (degrees != fovy) frustumDirty = true;
    fovy = degrees;
    updateProjection();
}

void Camera::increaseFovy(float deltaDegrees) {
    const float newFovy = fovy + deltaDegrees;
    // A step that would leave the range is dropped whole, not clamped: at 89 degrees, +2 leaves
    // 89.
    if (newFovy > 10.0f && newFovy < 90.0f) setFovY(newFovy);
}

// Square until the first viewport arrives, as the constructor builds it.
float Camera::aspect() const {
    if (viewportHeight == 0) return 1.0f;
    return float(viewportWidth) / float(viewportHeight);
}

// fovy is the full vertical angle, so 90 degrees gives tan 45° = 1.
float Camera::tanHalfFovy() const { return std::tan(fovy * degreesToRadians / 2.0f); }

// The OpenGL perspective matrix, written out so that a degenerate viewport
// gives a degenerate matrix rather than a failed assertion.
void Camera::updateProjection() {
    const float t = tanHalfFovy();
    const float aspectRatio = aspect();
    projection = glm::mat4(0.0f);
    projection[0][0] = 1.0f / (aspectRatio * t);
    projection[1][1] = 1.0f / t;
    // Depth runs from -1 at the near plane to +1 at the far one. For near 1 and far 3 the two
    // entries are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
    projection[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    // Puts -z, the distance ahead of the camera, into w for the perspective division.
    projection[2][3] = -1.0f;
    projection[3][2] = -(2.0f * farPlane * nearPlane) / (farPlane - nearPlane);
}

// ---------------------------------------------------------------- transforms

void Camera::setModelMatrix(const glm::mat4& m) {
    // Set even when the matrix is unchanged; Light depends on this to refresh its shadow camera.
    frustumDirty = true;
    Object::setModelMatrix(m);
}

glm::mat4 Camera::cumulatedModelMatrix() const {
    // The own matrix is applied first, so it places the camera relative to the parent.
    if (parent) return parent->modelMatrix() * modelMatrix();
    return modelMatrix();
}

glm::vec3 Camera::position() const { return glm::vec3(cumulatedModelMatrix()[3]); }

// Needs an invertible matrix; a scale of 0 on any axis has no inverse.
glm::mat4 Camera::viewMatrix() const { return glm::inverse(cumulatedModelMatrix()); }

glm::mat4 Camera::viewProjectionMatrix() const { return projection * viewMatrix(); }

glm::mat4 Camera::inverseViewProjectionMatrix() const { return glm::inverse(viewProjectionMatrix()); }

glm::vec3 Camera::ViewDirection() const {
    // Transforms the point one unit ahead and subtracts the position, which leaves the rotated -Z
    // axis; normalising then removes any scale.
    const glm::vec4 ahead = cumulatedModelMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 1.0f);
    return glm::normalize(glm::vec3(ahead) - position());
}

glm::vec4 Camera::upVector() const {
    const glm::vec4 above = cumulatedModelMatrix() * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
    // Unlike ViewDirection this is not normalised, so a scale along local Y stays in its length.
    // The w is that of the transformed point, 1 for an affine matrix.
    return glm::vec4(glm::vec3(above) - position(), above.w);
}

glm::mat4 Camera::UVW() const {
    const glm::mat3 rotation(viewMatrix());
    // Rows of the view rotation: the camera's right, up and backward axes.
    const glm::vec3 r0(rotation[0][0], rotation[1][0], rotation[2][0]);
    const glm::vec3 r1(rotation[0][1], rotation[1][1], rotation[2][1]);
    const glm::vec3 r2(rotation[0][2], rotation[1][2], rotation[2][2]);
    const float t = tanHalfFovy();
    glm::mat4 uvw(1.0f);
    // U and V carry the half extents at distance 1: for 90 degrees and an aspect of 2, U has
    // length 2 and V length 1.
    uvw[0] = glm::vec4(glm::normalize(r0) * aspect() * t, 0.0f);
    uvw[1] = glm::vec4(glm::normalize(r1) * t, 0.0f);
    // The third row points backward, so it is negated to look ahead.
    uvw[2] = glm::vec4(-glm::normalize(r2), 0.0f);
    return uvw;
}

// ---------------------------------------------------------------- frustum

void Camera::updateFrustum() {
    const glm::vec3 p = position();
    const glm::vec3 d = ViewDirection();
    const glm::vec3 up = glm::vec3(upVector());
    // Has unit length only if up has, so the corners below assume a matrix without scale.
    const glm::vec3 right = glm::cross(d, up);
    // Degrees times pi / 360 is half the angle in radians.
    const double t = std::tan(double(fovy) * M_PI / 360.0);
    const float halfHeightNear = float(t * nearPlane);
    const float halfWidthNear = halfHeightNear * aspect();
    const float halfHeightFar = float(t * farPlane);
    const float halfWidthFar = halfHeightFar * aspect();
    const glm::vec3 nc = p + d * nearPlane;
    const glm::vec3 fc = p + d * farPlane;
    const glm::vec3 ntl = nc + up * halfHeightNear - right * halfWidthNear;
    const glm::vec3 ntr = nc + up * halfHeightNear + right * halfWidthNear;
    const glm::vec3 nbl = nc - up * halfHeightNear - right * halfWidthNear;
    const glm::vec3 nbr = nc - up * halfHeightNear + right * halfWidthNear;
    const glm::vec3 ftl = fc + up * halfHeightFar - right * halfWidthFar;
    const glm::vec3 ftr = fc + up * halfHeightFar + right * halfWidthFar;
    const glm::vec3 fbl = fc - up * halfHeightFar - right * halfWidthFar;
    const glm::vec3 fbr = fc - up * halfHeightFar + right * halfWidthFar;
    // Each triple turns counter-clockwise as seen from inside the frustum, which makes the normals
    // point inwards. For Near, the edges go down and left from the top right corner, and their
    // cross product points ahead. Swapping two corners would flip a plane and cull what is
    // visible.
    planes[Left] = planeThrough(nbl, fbl, ntl);
    planes[Right] = planeThrough(ntr, fbr, nbr);
    planes[Top] = planeThrough(ntl, ftl, ntr);
    planes[Bottom] = planeThrough(nbr, fbr, nbl);
    planes[Near] = planeThrough(ntr, nbr, ntl);
    planes[Far] = planeThrough(ftl, fbl, ftr);
    ++frustumUpdateCount;
    frustumDirty = false;
}

const Camera::Planes& Camera::viewPlanes() {
    if (frustumDirty) updateFrustum();
    return planes;
}

// ---------------------------------------------------------------- pose file

bool Camera::loadPoseFromFile(const std::string& fileName) {
    PoseFile pose;
    std::string fault;
    switch (PoseFile::read(fileName, true, &pose, &fault)) {
    case PoseFile::Status::Read: takePose(pose); return true;
    case PoseFile::Status::Refused:
        std::cerr << "Camera::loadPoseFromFile: refusing the pose in '" << fileName << "': " << fault
                  << "; the camera keeps its pose" << std::endl;
        return false;
    // Nothing is printed for an unreadable file, so the caller has only the false result to go by.
    case PoseFile::Status::Unreadable: break;
    }
    return false;
}

void Camera::takePose(const PoseFile& pose) {
    setModelMatrix(pose.matrix);
    // A file that ends before the angle leaves the current one in force.
    if (pose.hasFieldOfView) setFovY(pose.fieldOfView);
    ++poseLoads;
}

bool Camera::savePoseToFile(const std::string& fileName, std::string* error) const {
    // Saves the own matrix without the parent's, matching takePose, which sets the own matrix.
    return PoseFile::write(fileName, modelMatrix(), &fovy, error);
}
