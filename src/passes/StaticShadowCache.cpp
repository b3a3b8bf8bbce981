/*
 * Holds a light's static shadow texels in a framebuffer of its own and decides when and where they
 * can be reused. keyOf snapshots what those texels depend on, and the owning pass compares that
 * snapshot with the last frame's. After bindForBuilding the pass draws the static objects, and
 * copyTo then transfers the result into the live map. regionReachedBy bounds the texels a moving
 * object may have touched, so a later frame need restore only those. Wherever a bound can't be
 * trusted it answers with the whole map, which costs time but leaves no stale texels.
 */
#include "passes/StaticShadowCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "assets/Mesh.h"
#include "gl/Framebuffer.h"
#include "scene/Camera.h"
#include "scene/Object.h"

// Matrices are compared exactly, with no tolerance, so the smallest movement counts as a change. A
// matrix holding NaN equals nothing, not even itself, and so never matches a cached state.
bool StaticShadowCache::Entry::operator==(const Entry& other) const {
    return object == other.object && mesh == other.mesh && model == other.model;
}

// The object lists must match in length and order too: adding, removing or reordering static
// objects makes the keys differ.
bool StaticShadowCache::Key::operator==(const Key& other) const {
    return viewProjection == other.viewProjection && program == other.program &&
           programGeneration == other.programGeneration && staticObjects == other.staticObjects;
}

StaticShadowCache::StaticShadowCache(const Framebuffer& shadowMap) {
    auto textureLike = [](const FramebufferTexture* texture) {
        return new FramebufferTexture(GL_TEXTURE_2D, texture->attachment, texture->format, false);
    };
    // Formats and size are taken from the shadow map because copyTo copies raw texels between the
    // two, without conversion or scaling.
    framebuffer = new Framebuffer(textureLike(shadowMap.colorTexture0), textureLike(shadowMap.depthTexture));
    framebuffer->resize(shadowMap.width, shadowMap.height);
}

StaticShadowCache::~StaticShadowCache() { delete framebuffer; }

StaticShadowCache::Key StaticShadowCache::keyOf(const Camera& lightCamera,
                                                const std::vector<Object*>& geometryObjects, const Shader* program,
                                                unsigned programGeneration) {
    Key key;
    key.viewProjection = lightCamera.viewProjectionMatrix();
    key.program = program;
    key.programGeneration = programGeneration;
    key.staticObjects = entriesOf(geometryObjects, true);
    return key;
}

std::vector<StaticShadowCache::Entry> StaticShadowCache::entriesOf(const std::vector<Object*>& geometryObjects,
                                                                   bool staticObjects) {
    std::vector<Entry> entries;
    for (const Object* object : geometryObjects) {
        // The matrix is stored by value, so the entry keeps this moment's placement and a later
        // comparison can detect movement.
        if (object->isStaticObject() == staticObjects) entries.push_back({object, object->mesh(), object->modelMatrix()});
    }
    return entries;
}

void StaticShadowCache::bindForBuilding() {
    // Clearing first leaves texels that no static object covers at the cleared values, which
    // copyTo then carries over as background.
    framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
    framebuffer->bindForDrawing(nullptr, nullptr);
}

bool StaticShadowCache::Region::operator==(const Region& other) const {
    return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
}

void StaticShadowCache::copyTo(Framebuffer* target) const {
    copyTo(target, Region{0, 0, framebuffer->width, framebuffer->height});
}

void StaticShadowCache::copyTo(Framebuffer* target, const Region& region) const {
    // Clamped because glCopyImageSubData rejects a rectangle that reaches outside the texture.
    const Region r{std::max(region.x0, 0), std::max(region.y0, 0), std::min(region.x1, framebuffer->width),
                   std::min(region.y1, framebuffer->height)};
    if (r.empty()) return;
    // Depth must travel with the moments: the moving objects drawn afterwards are tested against
    // it, and without it they would show through static ones.
    for (const auto& [from, to] : {std::pair{framebuffer->colorTexture0, target->colorTexture0},
                                   std::pair{framebuffer->depthTexture, target->depthTexture}}) {
        glCopyImageSubData(from->textureId, GL_TEXTURE_2D, 0, r.x0, r.y0, 0, to->textureId, GL_TEXTURE_2D, 0, r.x0,
                           r.y0, 0, r.x1 - r.x0, r.y1 - r.y0, 1);
    }
}

StaticShadowCache::Region StaticShadowCache::regionReachedBy(const Entry& object, const glm::mat4& viewProjection,
                                                             int width, int height) {
    const Region whole{0, 0, width, height};
    if (!object.mesh || !object.mesh->hasBoundingSphere()) return whole;
    const glm::mat4& m = object.model;
    // The longest basis column gives the scale: with columns of length 1, 2 and 3, a radius of 2
    // becomes 6.
    const float scale =
        std::max({glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))});
    const glm::vec3 centre = glm::vec3(m * glm::vec4(object.mesh->boundingSphereCenter(), 1.0f));
    const float radius = object.mesh->boundingSphereRadius() * scale;
    if (!std::isfinite(radius) || !std::isfinite(centre.x + centre.y + centre.z)) return whole;
    // The corners of the cube around the sphere: while all of it lies in front
    // of the light, their projection holds the projection of everything inside.
    glm::vec2 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of corner picks the sign on one axis: corner 5 (binary 101) gives +x, -y, +z.
        const glm::vec3 offset((corner & 1) ? radius : -radius, (corner & 2) ? radius : -radius,
                               (corner & 4) ? radius : -radius);
        const glm::vec4 clip = viewProjection * glm::vec4(centre + offset, 1.0f);
        // Written as a negation so that a NaN w also falls back to the whole map.
        if (!(clip.w > 1e-6f)) return whole;
        const glm::vec2 texel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(float(width), float(height));
        low = glm::min(low, texel);
        high = glm::max(high, texel);
    }
    if (!std::isfinite(low.x + low.y + high.x + high.y)) return whole;
    // Clamped before the conversion to whole texels, widened by one for rounding.
    const auto texelAt = [](float v, int limit) { return int(std::min(std::max(v, -1.0f), float(limit) + 1.0f)); };
    // For example, x from 100.3 to 140.6 becomes [99, 142). An object wholly off the right edge
    // gets x0 = x1 = width, which is empty.
    const Region reached{std::max(texelAt(std::floor(low.x), width) - 1, 0),
                         std::max(texelAt(std::floor(low.y), height) - 1, 0),
                         std::min(texelAt(std::ceil(high.x), width) + 1, width),
                         std::min(texelAt(std::ceil(high.y), height) + 1, height)};
    return reached.empty() ? Region{} : reached;
}
