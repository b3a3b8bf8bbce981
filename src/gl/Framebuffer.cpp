/*
 * Groups a depth texture and up to two colour textures into one framebuffer object that can be
 * bound, cleared and blitted by mask. Both constructors enlist the framebuffer as a parent of its
 * textures before the first resize, because the parent list decides who sizes a texture and who
 * deletes it. Drawing goes through bindForDrawing, which also restores the draw buffers that clear
 * and copyTo narrow to one.
 */
#include "gl/Framebuffer.h"

#include "gl/Shader.h"
#include "scene/Camera.h"

Framebuffer::Framebuffer(FramebufferTexture* color0, FramebufferTexture* depth) {
    glGenFramebuffers(1, &framebufferId);
    depthTexture =
        depth ? depth
              : new FramebufferTexture(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT, FramebufferTexture::DEPTH32F, false);
    colorTexture0 =
        color0 ? color0
               : new FramebufferTexture(GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA8, false);
    depthTexture->parents.push_back(this);
    colorTexture0->parents.push_back(this);
    // A texture that already has a parent keeps its size here; one without is now led by this
    // framebuffer and becomes 20 by 20.
    resize(20, 20);
    attachAll();
}

Framebuffer::Framebuffer(FramebufferTexture* color0, FramebufferTexture* color1, FramebufferTexture* depth)
    : depthTexture(depth), colorTexture0(color0), colorTexture1(color1) {
    for (FramebufferTexture* texture : {depthTexture, colorTexture0, colorTexture1})
        if (texture) texture->parents.push_back(this);
    glGenFramebuffers(1, &framebufferId);
    resize(20, 20);
    attachAll();
}

Framebuffer::~Framebuffer() {
    for (FramebufferTexture* texture : {depthTexture, colorTexture0, colorTexture1}) {
        if (!texture) continue;
        texture->removeParent(this);
        // Textures passed in by the caller are deleted here too once their last parent is gone, so
        // callers must not delete them as well.
        if (texture->parents.empty()) delete texture;
    }
    glDeleteFramebuffers(1, &framebufferId);
}

void Framebuffer::attachAll() {
    // useInFramebuffer attaches to whatever is bound, so the bind has to come first.
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferId);
    for (FramebufferTexture* texture : {depthTexture, colorTexture0, colorTexture1})
        if (texture) texture->useInFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Framebuffer::resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    // Only the first parent of a shared texture decides its size.
    for (FramebufferTexture* texture : {depthTexture, colorTexture0, colorTexture1}) {
        if (texture && !texture->parents.empty() && texture->parents.front() == this) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebufferId);
            texture->resize(newWidth, newHeight);
        }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Acts on the framebuffer bound for drawing, so callers bind before calling it.
void Framebuffer::selectDrawBuffers() {
    static const GLenum both[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(colorTexture1 ? 2 : 1, both);
}

void Framebuffer::bindForDrawing(Camera* camera, Shader* shader) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebufferId);
    selectDrawBuffers();
    if (camera) {
        camera->setViewport(width, height);
        camera->activate();
    }
    // This writes uniforms of the current program, so the shader must already be in use.
    if (shader) shader->setFramebufferSize(width, height);
}

void Framebuffer::bindForReading() { glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferId); }

void Framebuffer::unbindFromDrawing() { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }

void Framebuffer::unbindFromReading() { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }

void Framebuffer::clear(int mask) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebufferId);
    selectDrawBuffers();
    if (mask & (DepthBit | Color0Bit)) {
        // glClear hits every selected draw buffer, so each colour gets its own call. Mask 5 clears
        // depth alone here, then colour 1 below.
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glClear(((mask & DepthBit) ? GL_DEPTH_BUFFER_BIT : 0) | ((mask & Color0Bit) ? GL_COLOR_BUFFER_BIT : 0));
    }
    if (mask & Color1Bit) {
        glDrawBuffer(GL_COLOR_ATTACHMENT1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void Framebuffer::copyTo(Framebuffer* target, int mask) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferId);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->framebufferId);
    target->selectDrawBuffers();
    if (mask & (DepthBit | Color0Bit)) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // Differing sizes are scaled. GL_NEAREST is required because GL refuses to filter depth.
        glBlitFramebuffer(
            0, 0, width, height, 0, 0, target->width, target->height,
            ((mask & DepthBit) ? GL_DEPTH_BUFFER_BIT : 0) | ((mask & Color0Bit) ? GL_COLOR_BUFFER_BIT : 0),
            GL_NEAREST);
    }
    if (mask & Color1Bit) {
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        glDrawBuffer(GL_COLOR_ATTACHMENT1);
        glBlitFramebuffer(0, 0, width, height, 0, 0, target->width, target->height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The texture gets no parent entry, so resize and the destructor pass it over. The framebuffer
// stays bound afterwards.
void Framebuffer::useTexture(FramebufferTexture* texture) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferId);
    texture->useInFramebuffer();
}
