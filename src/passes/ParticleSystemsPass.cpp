/*
 * Makes the particle program active, binds the output framebuffer and has the scene draw its
 * particles with blending on and depth writes off.
 */
#include "passes/ParticleSystemsPass.h"

#include <GL/glew.h>

#include "frame/FrameContext.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/ShaderManager.h"
#include "scene/ObjectManager.h"

void ParticleSystemsPass::internalRender(const FrameContext& frame) {
    // Before the scene exists there is nothing to draw.
    if (!frame.scene || !frame.camera) return;
    Shader* shader = frame.shaders->activateShader(ShaderManager::ShaderName::SpaceDust);
    outputFramebuffer->bindForDrawing(nullptr, shader);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    frame.scene->drawParticleSystems(frame, frame.camera);
    // The depth mask also applies to clears, so leaving it off would keep later depth clears from
    // working.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
