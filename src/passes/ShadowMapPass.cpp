#include "passes/ShadowMapPass.h"

#include "app/Application.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"

ShadowMapPass::~ShadowMapPass() { delete framebuffer; }

void ShadowMapPass::init() {
    auto* moments = new FramebufferTexture(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, FramebufferTexture::RG32F, false);
    auto* depth = new FramebufferTexture(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT, FramebufferTexture::DEPTH32F, false);
    framebuffer = new Framebuffer(moments, depth);
    framebuffer->resize(Size, Size);
}

FramebufferTexture* ShadowMapPass::depthBuffer() const { return framebuffer->colorTexture0; }

void ShadowMapPass::internalRender() {
    framebuffer->clear(Framebuffer::DepthBit | Framebuffer::Color0Bit);
    framebuffer->bindForDrawing(nullptr, nullptr);
    Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::ShadowMap);
    shader->setCamera(light->camera);
    application()->objectManager()->drawGeometryObjects(light->camera);
}
