/*
 * Sorts the meshed objects into one merged static soup and one soup for each other object, gives
 * each soup a holder with its hierarchy, and collects the holders in a structure that is then
 * serialised. Creation must come first: the per-frame update and the release do nothing until it
 * has run.
 */
#include "bvh/BvhManager.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "bvh/SceneAccelerationStructure.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/SerialisedSceneAccelerationStructure.h"
#include "bvh/TriangleBvhHolder.h"
#include "bvh/TriangleSoup.h"
#include "frame/Stopwatch.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"

BvhManager::~BvhManager() { delete sceneStructure; }

void BvhManager::createBvh(const std::vector<Object*>& geometryObjects) {
    createBvh(geometryObjects, [](const Object* object) { return object->isStaticObject(); });
}

void BvhManager::createBvh(const std::vector<Object*>& geometryObjects, const StaticTest& isStatic) {
    if (sceneStructure) {
        std::cerr << "BvhManager::createBvh(): attempting to create the Bvh twice. Nahh.." << std::endl;
        return;
    }

    auto* structure = new SceneAccelerationStructure();
    auto* staticSoup = new TriangleSoup();
    const std::vector<Object*> objects = geometryObjects;
    for (const Object* object : objects) {
        if (!object->mesh()) continue;
        if (isStatic(object)) {
            // Vertices are transformed on entry, so the merged soup lies in world space and its
            // holder below gets no object to follow.
            staticSoup->addMesh(object->mesh(), object->modelMatrix());
            continue;
        }
        auto* soup = new TriangleSoup();
        // The identity matrix keeps the vertices in object space. Motion then changes only the
        // holder's matrix, and the hierarchy stays valid while the object moves.
        soup->addMesh(object->mesh(), glm::mat4(1.0f));
        auto* holder = new TriangleBvhHolder(soup, object);
        holder->createBvh();
        structure->addSubBvh(holder);
    }

    // The merged static geometry is always the last piece, even when empty.
    Stopwatch staticTime;
    auto* staticHolder = new TriangleBvhHolder(staticSoup, nullptr);
    staticHolder->createBvh();
    structure->addSubBvh(staticHolder);
    const bool built = staticHolder->bvh->bvh->root != nullptr;  // else its cache file served

    sceneStructure = new SerialisedSceneAccelerationStructure(structure);
    sceneStructure->build();
    // The time covers the static hierarchy and the assembly of the scene structure, but not the
    // hierarchies of the moving objects, which were made before the watch started.
    staticTime.stop();
    reportStaticHierarchy(staticHolder->bvh->cacheFileName(), staticSoup->triangleCount(), built,
                          std::chrono::duration<double>(staticTime.elapsed()).count());
}

// A second start of the same scene finds the hierarchy's cache file: the line says which happened.
void BvhManager::reportStaticHierarchy(const std::string& cacheFile, int triangles, bool built, double seconds) {
    // A stream of its own keeps the fixed format and the precision from sticking to std::cout.
    std::ostringstream line;
    line << "BvhManager: hierarchy of the static geometry (" << triangles << " triangles) "
         << (built ? "built" : "loaded from the cache file " + cacheFile) << " in " << std::fixed
         << std::setprecision(2) << seconds << " s";
    std::cout << line.str() << std::endl;
}

void BvhManager::updateSceneAccelerationStructure() {
    // Nothing to refresh before the structure exists.
    if (sceneStructure) sceneStructure->updateSceneAccelerationNodes();
}

void BvhManager::releaseUploadedArrays() {
    if (sceneStructure) sceneStructure->releaseUploadedArrays();
}
