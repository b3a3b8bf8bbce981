#include "physics/PhysicalObject.h"

#include <iostream>

#include "assets/Mesh.h"
#include "physics/PhysicsWorld.h"

#include <BulletCollision/Gimpact/btGImpactShape.h>

// ---------------------------------------------------------------- conversions

glm::mat4 toGlmMatrix(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    glm::mat4 m(1.0f);
    // glm indexes the column first and Bullet the row first, hence the swapped indices.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) m[column][row] = basis[row][column];
    m[3] = glm::vec4(origin.x(), origin.y(), origin.z(), 1.0f);
    return m;
}

btTransform toBulletTransform(const glm::mat4& m) {
    btMatrix3x3 basis(m[0][0], m[1][0], m[2][0],  //
                      m[0][1], m[1][1], m[2][1],  //
                      m[0][2], m[1][2], m[2][2]);
    return btTransform(basis, btVector3(m[3][0], m[3][1], m[3][2]));
}

// ---------------------------------------------------------------- construction

btDiscreteDynamicsWorld* PhysicalObject::world() { return PhysicsWorld::shared(); }

btBoxShape* PhysicalObject::unitBoxShape() {
    // Shared by every box body and never freed: bodies may outlive any one owner.
    static btBoxShape* box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    return box;
}

PhysicalObject::PhysicalObject(const std::string& modelFile, float mass, const glm::vec3& position, bool useBox)
    : Object(modelFile) {
    // Before the body exists, so the base class's matrix store is used.
    storedMatrix[3] = glm::vec4(position, 1.0f);
    init(shapeFor(useBox), mass, position);
}

PhysicalObject::PhysicalObject(MeshType type, float mass, bool useBox) : Object(type) {
    init(shapeFor(useBox), mass, glm::vec3(0.0f));
}

PhysicalObject::PhysicalObject(MeshType type, btCollisionShape* shape, float mass) : Object(type) {
    init(shape, mass, glm::vec3(0.0f));
}

PhysicalObject::PhysicalObject(MeshType type, const btRigidBody::btRigidBodyConstructionInfo& info)
    : Object(type) {
    // The destructor deletes this motion state and update reads through it, so the info must carry
    // one that was made with new and has no other owner.
    motionState = info.m_motionState;
    body = new btRigidBody(info);
    world()->addRigidBody(body);
}

// Runs in constructor bodies, after the Object base is built, because it reads meshRef. The result
// is borrowed in every case and must not be deleted with the body.
btCollisionShape* PhysicalObject::shapeFor(bool useBox) const {
    if (useBox) return unitBoxShape();
    if (meshRef && meshRef->collisionShape()) return meshRef->collisionShape();
    // A mesh without triangles has no shape of its own; a box keeps the body valid.
    std::cerr << "PhysicalObject: the mesh has no collision shape, using a unit box." << std::endl;
    return unitBoxShape();
}

void PhysicalObject::init(btCollisionShape* shape, float mass, const glm::vec3& position) {
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Bullet treats mass 0 as a static body, whose inertia has to stay zero.
    if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(position.x, position.y, position.z));
    motionState = new btDefaultMotionState();
    // Must come before the body is made: btRigidBody takes its starting transform from the motion
    // state.
    motionState->setWorldTransform(start);
    body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, motionState, shape, inertia));
    world()->addRigidBody(body);
}

PhysicalObject::~PhysicalObject() {
    // The world must forget the body before it is freed.
    if (btDiscreteDynamicsWorld* physics = PhysicsWorld::existing()) physics->removeRigidBody(body);
    delete motionState;
    delete body;
}

// ---------------------------------------------------------------- transform exchange

float PhysicalObject::mass() const {
    // Bullet stores the inverse: a body of mass 10 holds 0.1, which gives 10 again here. A static
    // body holds 0, which must not be divided by.
    const btScalar inverseMass = body->getInvMass();
    return inverseMass == 0.0f ? 0.0f : 1.0f / inverseMass;
}

void PhysicalObject::update(float dt) {
    Object::update(dt);
    // The motion state's transform is interpolated between simulation steps;
    // a body made without one has only its own.
    btTransform transform = body->getWorldTransform();
    if (motionState) motionState->getWorldTransform(transform);
    Object::setModelMatrix(toGlmMatrix(transform));
}

void PhysicalObject::setModelMatrix(const glm::mat4& m) {
    // A physical object takes every matrix, static or not.
    storedMatrix = m;
    // Moves the body at once but leaves its velocities as they were.
    body->setCenterOfMassTransform(toBulletTransform(modelMatrix()));
}
