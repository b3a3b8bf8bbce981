#pragma once
// One piece of ray-tracing geometry: a triangle soup, its serialised
// hierarchy and the object whose model matrix places it in the world (none
// for the merged static geometry, which is already in world space).
#include <glm/glm.hpp>

class Object;
class SerialisedBVH;
class TriangleSoup;

class TriangleBvhHolder {
public:
    // Takes ownership of the soup; the object is only observed.
    TriangleBvhHolder(const TriangleSoup* soup, const Object* object);
    ~TriangleBvhHolder();
    TriangleBvhHolder(const TriangleBvhHolder&) = delete;
    TriangleBvhHolder& operator=(const TriangleBvhHolder&) = delete;

    // Loads the hierarchy's cache file or builds it.
    void createBvh();
    // World-to-object matrix from the object's current model matrix.
    void updateMatrices();
    // Deletes the soup and the hierarchy once the scene arrays hold their
    // data; the holder then only follows its object.
    void releaseGeometry();

    const TriangleSoup* soup;      // owned; null after releaseGeometry
    SerialisedBVH* bvh = nullptr;  // owned; null before createBvh and after releaseGeometry
    const Object* object;          // not owned; null for the static geometry
    glm::mat4 inverseModelMatrix = glm::mat4(1.0f);
};
