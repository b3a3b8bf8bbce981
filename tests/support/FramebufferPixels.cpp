/*
 * Copies a framebuffer's colour into client memory through the read binding, which is released
 * again afterwards, while the pack alignment stays at 1.
 */
#include "support/FramebufferPixels.h"

#include <GL/glew.h>

#include "gl/Framebuffer.h"

std::vector<unsigned char> readColourBytes(Framebuffer* framebuffer) {
    std::vector<unsigned char> rgba(size_t(framebuffer->width) * size_t(framebuffer->height) * 4);
    framebuffer->bindForReading();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, framebuffer->width, framebuffer->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    Framebuffer::unbindFromReading();
    return rgba;
}
