#pragma once
// Decides which geometry the ray tracer sees and owns the result: static
// objects merged into one world-space soup, every other meshed object in a
// soup of its own that follows the object's motion.
#include <functional>
#include <string>
#include <vector>

class Object;
class SerialisedSceneAccelerationStructure;

class BvhManager {
public:
    // Tells whether an object was frozen in place (its static flag).
    using StaticTest = std::function<bool(const Object*)>;

    BvhManager() = default;
    ~BvhManager();
    BvhManager(const BvhManager&) = delete;
    BvhManager& operator=(const BvhManager&) = delete;

    // Builds (or loads) the hierarchies of the scene's geometry objects, the
    // static ones (their static flag) merged.
    void createBvh(const std::vector<Object*>& geometryObjects);
    // Builds (or loads) every hierarchy over the scene's geometry objects, in
    // order, and assembles the scene structure. Once only.
    void createBvh(const std::vector<Object*>& geometryObjects, const StaticTest& isStatic);
    // Per frame, after the objects moved: the top-level matrices follow them.
    void updateSceneAccelerationStructure();
    // After the upload: frees the host copies of the scene arrays and the
    // geometry they were made from (see SerialisedSceneAccelerationStructure).
    void releaseUploadedArrays();

    SerialisedSceneAccelerationStructure* sceneStructure = nullptr;  // owned

private:
    static void reportStaticHierarchy(const std::string& cacheFile, int triangles, bool built, double seconds);
};
