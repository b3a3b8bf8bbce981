/*
 * Steers a body with impulses instead of setting its velocity or pose. Each update closes part of
 * the gap between actual and wanted velocity, damps the spin, and then lets the base class fetch
 * the pose. Steering calls add torque on top, which the damping wears down again.
 */
#include "physics/SteerableObject.h"

namespace {

const float degreesToRadians = 0.017453292f;

}  // namespace

SteerableObject::SteerableObject(MeshType type, float mass) : PhysicalObject(type, mass, false) {}

SteerableObject::SteerableObject(MeshType type, btCollisionShape* shape, float mass)
    : PhysicalObject(type, shape, mass) {}

SteerableObject::SteerableObject(MeshType type, const btRigidBody::btRigidBodyConstructionInfo& info)
    : PhysicalObject(type, info) {}

void SteerableObject::activateBreak(float) {
    wantedSpeed = 5.0f;
    brakeFrames = 2;
}

float SteerableObject::speed() const { return brakeFrames > 0 ? brakingSpeed : wantedSpeed; }

glm::vec3 SteerableObject::flightVector() const {
    const glm::vec3 forward = glm::vec3(modelMatrix() * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f)) - position();
    return forward * speed();
}

// While the flag is set, update ignores speed(), so accelerate and activateBreak do not affect the
// flight.
void SteerableObject::setWantedFlightVector(const glm::vec3& v) {
    wantedFlightVector = glm::vec4(v, 0.0f);
    hasWantedFlightVector = true;
}

void SteerableObject::update(float dt) {
    const btVector3 velocity = body->getLinearVelocity();
    const btMatrix3x3& rotation = body->getWorldTransform().getBasis();
    const float m = mass();

    btVector3 wanted;
    if (hasWantedFlightVector)
        wanted = btVector3(wantedFlightVector.x, wantedFlightVector.y, wantedFlightVector.z);
    else
        wanted = rotation.getColumn(1) * speed();
    // The mass factor cancels the body's own mass, so light and heavy bodies respond alike. With
    // gain 5 and dt 0.02, one update closes a tenth of the gap.
    body->applyCentralImpulse((wanted - velocity) * dt * m * linearCompensation);

    const btVector3 spin = body->getAngularVelocity();
    body->applyTorqueImpulse(-spin * dt * m * angularCompensation);

    PhysicalObject::update(dt);
    // Drops below zero when no brake is active; speed() only asks whether it is positive.
    --brakeFrames;
}

void SteerableObject::torqueAbout(int localAxis, float degrees) {
    // The basis column is the local axis in world space, the frame in which Bullet expects the
    // torque.
    const btVector3 axis = body->getWorldTransform().getBasis().getColumn(localAxis);
    body->applyTorqueImpulse(axis * mass() * degrees * degreesToRadians);
}

void SteerableObject::pitch(float degrees) { torqueAbout(0, degrees); }

void SteerableObject::roll(float degrees) { torqueAbout(1, degrees); }

void SteerableObject::turn(float degrees) { torqueAbout(2, degrees); }
