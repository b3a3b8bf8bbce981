#pragma once
#include "scene/Object.h"

class Camera;

// The environment cube. It stays centred on the camera it is drawn for, keeping
// its own rotation and scale, and never plays an animation.
class Skybox : public Object {
public:
    Skybox();
    ~Skybox() override = default;

    void setCamera(Camera* followed) { camera = followed; }
    // Moves the cube's centre to the camera's (cumulated) position.
    void updatePosition();
    void update(float dt) override;

private:
    Camera* camera = nullptr;
};
