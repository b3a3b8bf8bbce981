#pragma once
#include <string>

#include <btBulletDynamicsCommon.h>
#include <glm/glm.hpp>

#include "scene/Object.h"

// An object that owns a Bullet rigid body and its motion state. Every update
// copies the body's interpolated transform (the body's own for a body made
// without a motion state) into the model matrix; a model
// matrix set from outside is pushed into the body as its centre-of-mass
// transform. The collision shape is not owned: a box made here lives for the
// program's lifetime, a mesh shape belongs to its mesh.
class PhysicalObject : public Object {
public:
    // A model file's mesh at `position`; a unit box body if `useBox`, else the
    // mesh's own collision shape.
    PhysicalObject(const std::string& modelFile, float mass, const glm::vec3& position, bool useBox);
    PhysicalObject(MeshType type, float mass, bool useBox);
    PhysicalObject(MeshType type, btCollisionShape* shape, float mass);
    // The body is made from `info` unchanged; its motion state, if any, becomes this object's.
    PhysicalObject(MeshType type, const btRigidBody::btRigidBodyConstructionInfo& info);
    ~PhysicalObject() override;

    void update(float dt) override;
    void setModelMatrix(const glm::mat4& m) override;

    btRigidBody* btBody() const { return body; }
    // 0 for a static body.
    float mass() const;

    // The physics world, created on first need.
    static btDiscreteDynamicsWorld* world();
    // The half-extent 0.5 box every box body shares.
    static btBoxShape* unitBoxShape();

protected:
    void init(btCollisionShape* shape, float mass, const glm::vec3& position);

    btMotionState* motionState = nullptr;
    btRigidBody* body = nullptr;

private:
    btCollisionShape* shapeFor(bool useBox) const;
};

// Bullet transform <-> glm matrix: column j of the basis is column j of the matrix.
glm::mat4 toGlmMatrix(const btTransform& transform);
btTransform toBulletTransform(const glm::mat4& m);
