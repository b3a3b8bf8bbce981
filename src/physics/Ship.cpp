/*
 * Builds the ship's body and replaces the inherited flight control with a steady spin.
 */
#include "physics/Ship.h"

Ship::Ship(const std::string& name) : SteerableObject(MeshType::Ship, PhysicalObject::unitBoxShape(), 10.0f) {
    shipName = name;
    accelerate(0.0f);
    setAnglularCompensationFactor(0.0f);
    setLinearCompensationFactor(0.3f);
}

void Ship::update(float dt) { rotateY(dt * 180.0f); }
