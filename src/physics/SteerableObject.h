#pragma once
#include <glm/glm.hpp>

#include "physics/PhysicalObject.h"

// A physical object that flies under a velocity-tracking model: every update
// pushes the body's velocity towards a wanted velocity along its local +Y axis
// (or an explicit flight vector) and damps its spin. Steering commands add
// torque impulses about its own axes: pitch about X, roll about Y, turn about Z.
class SteerableObject : public PhysicalObject {
public:
    SteerableObject(MeshType type, float mass);
    SteerableObject(MeshType type, btCollisionShape* shape, float mass);
    SteerableObject(MeshType type, const btRigidBody::btRigidBodyConstructionInfo& info);
    ~SteerableObject() override = default;

    void update(float dt) override;

    void accelerate(float speed) { wantedSpeed = speed; }
    // Two updates of near standstill, then speed 5; the argument is unused.
    void activateBreak(float);
    float speed() const;
    // The local +Y axis in world space, scaled by the current wanted speed.
    glm::vec3 flightVector() const;
    void setWantedFlightVector(const glm::vec3& v);
    void setAnglularCompensationFactor(float factor) { angularCompensation = factor; }
    void setLinearCompensationFactor(float factor) { linearCompensation = 5.0f * factor; }

    void pitch(float degrees);
    void roll(float degrees);
    void turn(float degrees);

    float linearCompensationGain() const { return linearCompensation; }

protected:
    float wantedSpeed = 10.0f;
    int brakeFrames = 0;
    float angularCompensation = 1.0f;
    float linearCompensation = 5.0f;
    glm::vec4 wantedFlightVector{0.0f, 0.0f, 0.0f, 0.0f};
    bool hasWantedFlightVector = false;

private:
    static constexpr float brakingSpeed = 0.0001f;
    void torqueAbout(int localAxis, float degrees);
};
