#pragma once
#include <glm/glm.hpp>

#include "scene/Object.h"

class Camera;

// The flare line: its model matrix lays the flare sprites (local x from -1 to
// +1) from the sun through the point straight ahead of the camera, and it
// measures how directly the camera looks into the sun.
class LensFlare : public Object {
public:
    explicit LensFlare(glm::vec4 color);
    ~LensFlare() override = default;

    void update(float dt) override;

    void setCamera(Camera* viewer) { camera = viewer; }
    void setSun(Object* sunObject) { sun = sunObject; }
    Object* getSun() const { return sun; }
    void setColor(glm::vec4 newColor) { color = newColor; }
    glm::vec4 getColor() const { return color; }
    // 1 looking straight at the sun, 0 from about 37 degrees off-axis.
    float glareFactor() const { return glare; }

    // Places the flare line and measures the glare for the current camera.
    void calculateLensflare();

private:
    float glare = 0.0f;
    glm::vec4 color;
    glm::vec3 lastAxis{0.0f, 0.0f, 0.0f};
    Camera* camera = nullptr;
    Object* sun = nullptr;
};
