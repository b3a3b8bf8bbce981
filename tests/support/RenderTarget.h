/*
 * Wraps a framebuffer and its renderbuffer for the length of a test. Construction needs a current
 * GL context, leaves the target bound, sets the viewport to its size and clears it. The check and
 * the reads act on whatever framebuffer is bound at that moment, so binding another one in between
 * changes their result.
 */
#pragma once
// An offscreen framebuffer with one colour renderbuffer, bound for drawing and
// reading, for tests that draw and read back texels.
#include <GL/glew.h>

#include <cstddef>
#include <vector>

class RenderTarget {
public:
    RenderTarget(int width, int height, GLenum colourFormat) : width(width), height(height) {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, colourFormat, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, width, height);
        clear(colourFormat);
    }
    ~RenderTarget() {
        // Returns to the default framebuffer; the viewport keeps the size set by the constructor.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour);
        glDeleteFramebuffers(1, &framebuffer);
    }
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Integer targets must be cleared with integer values.
    void clear(GLenum colourFormat) const {
        // All-zero bits are also 0.0f, so the same array serves the float clear.
        const GLuint zeros[4] = {0, 0, 0, 0};
        if (colourFormat == GL_RGBA32UI)
            glClearBufferuiv(GL_COLOR, 0, zeros);
        else
            glClearBufferfv(GL_COLOR, 0, reinterpret_cast<const GLfloat*>(zeros));
    }
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    // Needs an integer colour format, as GL refuses integer reads from other formats.
    std::vector<GLuint> texels() const {
        std::vector<GLuint> data(std::size_t(width * height * 4));
        glReadPixels(0, 0, width, height, GL_RGBA_INTEGER, GL_UNSIGNED_INT, data.data());
        return data;
    }
    std::vector<unsigned char> pixels() const {
        std::vector<unsigned char> data(std::size_t(width * height * 4));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        return data;
    }
    // Two floats per texel, red and green only.
    std::vector<float> moments() const {
        std::vector<float> data(std::size_t(width * height * 2));
        glReadPixels(0, 0, width, height, GL_RG, GL_FLOAT, data.data());
        return data;
    }

    const int width, height;

private:
    GLuint framebuffer = 0, colour = 0;
};
