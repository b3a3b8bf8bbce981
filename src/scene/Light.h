#pragma once
#include <glm/glm.hpp>

#include "scene/Object.h"

class Camera;

// A light with a colour and a shadow camera of its own that sits at the
// light's origin and looks down the light's -Z axis. It has no mesh.
class Light : public Object {
public:
    explicit Light(Object* parent);
    ~Light() override;

    void setColor(float r, float g, float b);
    glm::vec3 color() const { return lightColor; }

    // Stores the matrix and marks the shadow camera's planes stale.
    void setModelMatrix(const glm::mat4& m) override;
    // Parent's model matrix × the light's own; the light's own without parent.
    glm::mat4 modelMatrix() const override;
    glm::mat4 cumulatedModelMatrix() const;

    Object* parent = nullptr;
    glm::vec3 lightColor = glm::vec3(1.0f);
    // Owned; read by the shadow-map passes and the GPU light records.
    Camera* camera = nullptr;
};
