/*
 * Creates, resizes and attaches a texture for framebuffers. A size change replaces the GL texture
 * name and then walks the parents so that each is attached to the new one. Framebuffer fills the
 * parent list, and removeParent() takes entries out again.
 */
#include "gl/FramebufferTexture.h"

#include <algorithm>

#include "gl/Framebuffer.h"

// A depth attachment gets 32-bit float depth storage whatever `format` says.
FramebufferTexture::FramebufferTexture(GLenum target, GLenum attachment, Format format, bool multisample)
    : multisample(multisample),
      format(format),
      target(target),
      internalFormat(attachment == GL_DEPTH_ATTACHMENT ? GLenum(GL_DEPTH_COMPONENT32F) : GLenum(format)),
      attachment(attachment) {
    // Only a name is made here; storage comes with the first size change.
    glGenTextures(1, &textureId);
}

FramebufferTexture::~FramebufferTexture() { glDeleteTextures(1, &textureId); }

void FramebufferTexture::resize(int newWidth, int newHeight) {
    if (newWidth == width && newHeight == height) return;
    width = newWidth;
    height = newHeight;
    internalResize(newWidth, newHeight);
}

void FramebufferTexture::internalResize(int newWidth, int newHeight) {
    glDeleteTextures(1, &textureId);
    glGenTextures(1, &textureId);
    if (multisample) {
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, textureId);
        glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 8, internalFormat, newWidth, newHeight, GL_FALSE);
    } else {
        glBindTexture(target, textureId);
        glTexStorage2D(target, 1, internalFormat, newWidth, newHeight);
    }
    // Attaches to the framebuffer the caller has bound; the loop below then covers the parents.
    useInFramebuffer();
    glBindTexture(target, 0);
    // Every framebuffer that holds the texture must see the new storage.
    for (Framebuffer* parent : parents) {
        glBindFramebuffer(GL_FRAMEBUFFER, parent->framebufferId);
        useInFramebuffer();
    }
}

void FramebufferTexture::useInFramebuffer() {
    glBindTexture(target, textureId);
    glFramebufferTexture(GL_FRAMEBUFFER, attachment, textureId, 0);
}

void FramebufferTexture::removeParent(Framebuffer* framebuffer) {
    // A framebuffer that is not in the list is ignored.
    auto it = std::find(parents.begin(), parents.end(), framebuffer);
    if (it != parents.end()) parents.erase(it);
}
