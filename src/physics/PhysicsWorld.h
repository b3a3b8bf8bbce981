#pragma once

class btDiscreteDynamicsWorld;

// The rigid-body world that every physical object joins: gravity (0, -9.81, 0),
// split impulses and 20 solver iterations, boxes against boxes through the
// convex algorithm. Made on first need and kept for the process's lifetime,
// so that bodies never outlive it.
class PhysicsWorld {
public:
    // The world, made on the first call.
    static btDiscreteDynamicsWorld* shared();
    // The world if it has been made, else null.
    static btDiscreteDynamicsWorld* existing();

private:
    static btDiscreteDynamicsWorld* world;
};
