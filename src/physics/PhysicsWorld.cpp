/*
 * Builds one Bullet world on the first call to shared() and returns that same pointer afterwards.
 * The configuration, dispatcher, broadphase and solver are created first because the world's
 * constructor takes them; it doesn't own them, so they must stay alive as long as it does.
 */
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

btDiscreteDynamicsWorld* PhysicsWorld::world = nullptr;

// Lets PhysicalObject's destructor remove its body without creating a world just for that.
btDiscreteDynamicsWorld* PhysicsWorld::existing() { return world; }

btDiscreteDynamicsWorld* PhysicsWorld::shared() {
    if (world) return world;
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = true;
    auto* collisionConfiguration = new btDefaultCollisionConfiguration(info);

    auto* dispatcher = new btCollisionDispatcher(collisionConfiguration);
    // Replaces Bullet's dedicated box-box algorithm, which the dispatcher would otherwise take
    // from the configuration.
    dispatcher->registerCollisionCreateFunc(
        BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE,
        collisionConfiguration->getCollisionAlgorithmCreateFunc(CONVEX_SHAPE_PROXYTYPE, CONVEX_SHAPE_PROXYTYPE));
    // Boxes meet the GImpact meshes of the hall and its boundary through the
    // configuration's convex-concave algorithm, which walks the mesh's triangles.

    auto* broadphase = new btDbvtBroadphase();
    auto* constraintSolver = new btSequentialImpulseConstraintSolver();
    world = new btDiscreteDynamicsWorld(dispatcher, broadphase, constraintSolver, collisionConfiguration);
    // Penetration is corrected apart from the real velocities, so pushing overlapping bodies apart
    // adds no bounce.
    world->getSolverInfo().m_splitImpulse = 1;
    world->getSolverInfo().m_numIterations = 20;
    world->setGravity(btVector3(0.0f, -9.81f, 0.0f));
    return world;
}
