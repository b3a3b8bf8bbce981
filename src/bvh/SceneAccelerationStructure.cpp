/*
 * Keeps the holders in the order they were added, refreshes them in that order and deletes them
 * with the structure.
 */
#include "bvh/SceneAccelerationStructure.h"

#include "bvh/TriangleBvhHolder.h"

SceneAccelerationStructure::~SceneAccelerationStructure() {
    for (TriangleBvhHolder* holder : holders) delete holder;
}

void SceneAccelerationStructure::addSubBvh(TriangleBvhHolder* holder) { holders.push_back(holder); }

void SceneAccelerationStructure::updateStructure() {
    for (TriangleBvhHolder* holder : holders) holder->updateMatrices();
}
