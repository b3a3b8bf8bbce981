#pragma once
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "scene/Interpolator.h"

// A keyframed path: positions through natural cubic splines, rotations by
// spherical interpolation between neighbouring keys. Does not loop.
class ObjectAnimator {
public:
    struct RotationKey {
        float time;
        glm::quat rotation;
    };

    ObjectAnimator();

    void addKeyFrame(float time, const glm::vec3& position);
    void addKeyFrame(float time, const glm::quat& rotation);
    // Builds all seven splines; false when GSL rejected any key set.
    bool build();
    // translate(position(t)) × rotation(t). Moves the rotation cursor.
    glm::mat4 transformationForTime(float t);

    Interpolator positionX{Interpolator::CubicSpline};
    Interpolator positionY{Interpolator::CubicSpline};
    Interpolator positionZ{Interpolator::CubicSpline};
    std::vector<RotationKey> rotationKeys;
    // The rotation key found by the previous lookup; times usually grow frame
    // by frame, so the next search starts here.
    int rotationCursor = 0;
    // Filled and built alongside the keys, but rotations are evaluated by slerp.
    Interpolator rotationX{Interpolator::CubicSpline};
    Interpolator rotationY{Interpolator::CubicSpline};
    Interpolator rotationZ{Interpolator::CubicSpline};
    Interpolator rotationW{Interpolator::CubicSpline};

private:
    glm::quat rotationForTime(float t);
};
