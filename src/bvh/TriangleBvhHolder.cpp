#include "bvh/TriangleBvhHolder.h"

#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleSoup.h"
#include "scene/Object.h"

TriangleBvhHolder::TriangleBvhHolder(const TriangleSoup* soup_, const Object* object_)
    : soup(soup_), object(object_) {}

TriangleBvhHolder::~TriangleBvhHolder() {
    delete bvh;
    delete soup;
}

void TriangleBvhHolder::createBvh() {
    delete bvh;
    bvh = new SerialisedBVH(soup);
}

void TriangleBvhHolder::updateMatrices() {
    // The virtual modelMatrix(), so a light's or camera's own version applies.
    inverseModelMatrix = object ? glm::inverse(object->modelMatrix()) : glm::mat4(1.0f);
}

void TriangleBvhHolder::releaseGeometry() {
    // The hierarchy refers to the soup: it goes first.
    delete bvh;
    bvh = nullptr;
    delete soup;
    soup = nullptr;
}
