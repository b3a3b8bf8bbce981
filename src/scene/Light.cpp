#include "scene/Light.h"

#include "scene/Camera.h"

namespace {

const float shadowFovy = 70.0f;
const float shadowNear = 0.001f;
const float shadowFar = 50.0f;
const int shadowMapSize = 1024;

}  // namespace

Light::Light(Object* parent) : Object(MeshType::None), parent(parent) {
    camera = new Camera(shadowFovy, shadowNear, shadowFar, this);
    camera->setViewport(shadowMapSize, shadowMapSize);
}

Light::~Light() { delete camera; }

void Light::setColor(float r, float g, float b) { lightColor = glm::vec3(r, g, b); }

void Light::setModelMatrix(const glm::mat4& m) {
    Object::setModelMatrix(m);
    // The camera follows the light through its parent link; re-setting its own
    // matrix only marks its planes stale.
    camera->setModelMatrix(camera->modelMatrix());
}

glm::mat4 Light::modelMatrix() const {
    if (parent) return parent->modelMatrix() * storedMatrix;
    return storedMatrix;
}

glm::mat4 Light::cumulatedModelMatrix() const { return modelMatrix(); }
