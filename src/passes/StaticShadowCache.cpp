#include "passes/StaticShadowCache.h"

#include "gl/Framebuffer.h"
#include "scene/Camera.h"
#include "scene/Object.h"

bool StaticShadowCache::Entry::operator==(const Entry& other) const {
    return object == other.object && mesh == other.mesh && model == other.model;
}

bool StaticShadowCache::Key::operator==(const Key& other) const {
    return viewProjection == other.viewProjection && program == other.program &&
           programGeneration == other.programGeneration && staticObjects == other.staticObjects;
}

StaticShadowCache::StaticShadowCache(const Framebuffer& shadowMap) {
    auto textureLike = [](const FramebufferTexture* texture) {
        return new FramebufferTexture(GL_TEXTURE_2D, texture->attachment, texture->format, false);
    };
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
        if (object->isStaticObject() == staticObjects) entries.push_back({object, object->mesh(), object->modelMatrix()});
    }
    return entries;
}

void StaticShadowCache::bindForBuilding() {
    framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
    framebuffer->bindForDrawing(nullptr, nullptr);
}

void StaticShadowCache::copyTo(Framebuffer* target) const {
    for (const auto& [from, to] : {std::pair{framebuffer->colorTexture0, target->colorTexture0},
                                   std::pair{framebuffer->depthTexture, target->depthTexture}}) {
        glCopyImageSubData(from->textureId, GL_TEXTURE_2D, 0, 0, 0, 0, to->textureId, GL_TEXTURE_2D, 0, 0, 0, 0,
                           framebuffer->width, framebuffer->height, 1);
    }
}
