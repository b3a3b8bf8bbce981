#pragma once
// The ordered list of ray-tracing geometry pieces: one per moving object and
// one for all static geometry.
#include <vector>

class TriangleBvhHolder;

class SceneAccelerationStructure {
public:
    SceneAccelerationStructure() = default;
    ~SceneAccelerationStructure();
    SceneAccelerationStructure(const SceneAccelerationStructure&) = delete;
    SceneAccelerationStructure& operator=(const SceneAccelerationStructure&) = delete;

    // Appends a holder and takes ownership of it.
    void addSubBvh(TriangleBvhHolder* holder);
    // Refreshes every holder's world-to-object matrix, in order.
    void updateStructure();

    std::vector<TriangleBvhHolder*> holders;  // owned
};
