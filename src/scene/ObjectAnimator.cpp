/*
 * Stores a path as seven splines plus a list of rotation keys, and turns a time into a model
 * matrix. Positions come from the three position splines; rotations come from the two keys around
 * the time, blended by slerp and normalised. All keys must be added before build(), which locks
 * the splines.
 */
#include "scene/ObjectAnimator.h"

#include <cmath>

#include "scene/GlmHelper.h"

namespace {

// Spherical interpolation from q1 (f = 0) to q2 (f = 1) along the shorter
// arc; f outside [0, 1] extrapolates.
glm::quat slerp(const glm::quat& q1, glm::quat q2, float f) {
    float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // q and -q are the same rotation, so flipping the sign picks the shorter way round. A c of
    // -0.9 becomes 0.9, and theta drops from about 2.69 to 0.45 radians.
    if (c < 0.0f) {
        q2 = -q2;
        c = -c;
    }
    // Nearly equal keys: sin(theta) vanishes, blend linearly instead.
    if (c > 0.9999999f) return q1 + f * (q2 - q1);
    const float theta = std::acos(c);
    return (q1 * std::sin((1.0f - f) * theta) + q2 * std::sin(f * theta)) / std::sin(theta);
}

// The linear blend in slerp shortens the quaternion slightly, and rounding adds to it. The input
// must not be zero.
glm::quat normalised(const glm::quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    glm::quat result;
    result.x = float(x / length);
    result.y = float(y / length);
    result.z = float(z / length);
    result.w = float(w / length);
    return result;
}

}  // namespace

ObjectAnimator::ObjectAnimator() = default;

void ObjectAnimator::addKeyFrame(float time, const glm::vec3& position) {
    positionX.add(time, position.x);
    positionY.add(time, position.y);
    positionZ.add(time, position.z);
}

void ObjectAnimator::addKeyFrame(float time, const glm::quat& rotation) {
    rotationKeys.push_back({time, rotation});
    rotationX.add(time, rotation.x);
    rotationY.add(time, rotation.y);
    rotationZ.add(time, rotation.z);
    rotationW.add(time, rotation.w);
}

bool ObjectAnimator::build() {
    bool ok = true;
    // build() stands before ok in the &&, so the remaining splines are still built, and their
    // errors reported, after one has failed.
    for (Interpolator* spline :
         {&positionX, &positionY, &positionZ, &rotationX, &rotationY, &rotationZ, &rotationW})
        ok = spline->build() && ok;
    return ok;
}

glm::mat4 ObjectAnimator::transformationForTime(float t) {
    const glm::vec3 position(positionX.interpolate(t), positionY.interpolate(t), positionZ.interpolate(t));
    glm::mat4 result = quatToMat4(normalised(rotationForTime(t)));
    result[3] = glm::vec4(position, 1.0f);
    return result;
}

glm::quat ObjectAnimator::rotationForTime(float t) {
    const int count = int(rotationKeys.size());
    if (count == 0) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    int i = rotationCursor;
    // A time before the remembered key restarts the search at key 0, so time may also run
    // backwards.
    if (i >= count || t < rotationKeys[i].time) i = 0;
    while (i + 1 < count && t > rotationKeys[i + 1].time) ++i;
    rotationCursor = i;
    // Past the last key its rotation is held. With keys at 0, 1 and 2, a time of 1.5 gives i = 1
    // and f = 0.5, a time of 2 gives f = 1, and 2.5 ends here.
    if (i + 1 == count) return rotationKeys[i].rotation;
    const RotationKey& a = rotationKeys[i];
    const RotationKey& b = rotationKeys[i + 1];
    // The divisor is positive because build() rejects keys whose times do not strictly increase.
    const float f = (t - a.time) / (b.time - a.time);
    return slerp(a.rotation, b.rotation, f);
}
