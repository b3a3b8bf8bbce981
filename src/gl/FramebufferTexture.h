#pragma once
#include <GL/glew.h>

#include <vector>

class Framebuffer;

// One texture used as a framebuffer attachment. It may be attached to several
// framebuffers; the first of them owns its size, the last one to go deletes it.
// Storage is immutable, so every size change makes a new GL texture name.
class FramebufferTexture {
public:
    // Values are the GL sized internal formats, handed to glTexStorage2D as they are.
    enum Format : GLenum {
        RGBA8 = GL_RGBA8,
        RGBA32UI = GL_RGBA32UI,
        RG32F = GL_RG32F,
        DEPTH32F = GL_DEPTH_COMPONENT32F,
    };

    FramebufferTexture(GLenum target, GLenum attachment, Format format, bool multisample);
    virtual ~FramebufferTexture();
    FramebufferTexture(const FramebufferTexture&) = delete;
    FramebufferTexture& operator=(const FramebufferTexture&) = delete;

    // Re-creates the storage when the size differs in either dimension.
    void resize(int width, int height);
    // Binds the texture and attaches level 0 to the framebuffer bound to GL_FRAMEBUFFER.
    void useInFramebuffer();
    void removeParent(Framebuffer* framebuffer);

    int width = 1;
    int height = 1;
    std::vector<Framebuffer*> parents;
    bool multisample;
    Format format;
    GLenum target;
    GLenum internalFormat;
    GLenum attachment;
    GLuint textureId = 0;

private:
    void internalResize(int width, int height);
};
