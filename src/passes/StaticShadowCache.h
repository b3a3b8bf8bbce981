#pragma once
#include <vector>

#include <glm/glm.hpp>

class Camera;
class Framebuffer;
class Mesh;
class Object;
class Shader;

// The moments and depth that a light's shadow map holds of the scene's static
// objects. Its owner keeps it for as long as the key (the light's view, the
// program and the static objects) stays the same. A frame's map then starts as
// a copy of it, and only the moving objects are drawn over it: the depth test
// makes the result the same as drawing the static objects and then the moving
// ones.
class StaticShadowCache {
public:
    struct Entry {
        const Object* object;
        const Mesh* mesh;
        glm::mat4 model;
        bool operator==(const Entry& other) const;
    };
    // Everything the cached texels depend on.
    struct Key {
        glm::mat4 viewProjection{0.0f};
        const Shader* program = nullptr;
        unsigned programGeneration = 0;
        std::vector<Entry> staticObjects;  // in drawing order
        bool operator==(const Key& other) const;
    };

    // Textures of the shadow map's size and formats, moments and depth.
    explicit StaticShadowCache(const Framebuffer& shadowMap);
    ~StaticShadowCache();
    StaticShadowCache(const StaticShadowCache&) = delete;
    StaticShadowCache& operator=(const StaticShadowCache&) = delete;

    static Key keyOf(const Camera& lightCamera, const std::vector<Object*>& geometryObjects, const Shader* program,
                     unsigned programGeneration);
    // The static or the moving objects of the list, in drawing order, as they stand now.
    static std::vector<Entry> entriesOf(const std::vector<Object*>& geometryObjects, bool staticObjects);

    // Clears the cache's textures and binds them for drawing the static objects.
    void bindForBuilding();
    // Texels [x0, x1) x [y0, y1) of a map.
    struct Region {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
        bool operator==(const Region& other) const;
    };
    // Copies the moments and the depth into `target`, the shadow map it was made like.
    void copyTo(Framebuffer* target) const;
    void copyTo(Framebuffer* target, const Region& region) const;
    // The texels of a width x height map that drawing `object` through
    // `viewProjection` can reach: the projection of its bounding sphere,
    // widened by a texel. The whole map when it has no bounds or reaches behind
    // the light, where a projection bounds nothing.
    static Region regionReachedBy(const Entry& object, const glm::mat4& viewProjection, int width, int height);

private:
    Framebuffer* framebuffer = nullptr;
};
