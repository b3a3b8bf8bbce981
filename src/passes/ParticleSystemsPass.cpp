/*
 * Wraps the scene's particle drawing in the blend and depth-write state it needs, then puts depth
 * writes back on and blending off for later passes.
 */
#include "passes/ParticleSystemsPass.h"

#include <GL/glew.h>

#include "app/Application.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/ObjectManager.h"

void ParticleSystemsPass::internalRender() {
    // Before the scene exists there is nothing to draw.
    if (!application()->objectManager() || !application()->camera()) return;
    Shader* shader = application()->shaderManager()->activateShader(ShaderManager::ShaderName::SpaceDust);
    outputFramebuffer->bindForDrawing(nullptr, shader);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    application()->objectManager()->drawParticleSystems(application()->camera());
    // Depth clears obey this mask too, so leaving it off would disable them.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
