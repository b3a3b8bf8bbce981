#pragma once
#include <GL/glew.h>

#include "gl/FramebufferTexture.h"

class Camera;
class Shader;

// A GL framebuffer object with up to three attachments: a depth texture and two
// colour textures. Masks select buffers: 1 depth, 2 colour 0, 4 colour 1.
class Framebuffer {
public:
    // Creates whichever of the two textures is null (RGBA8 colour, DEPTH32F depth).
    Framebuffer(FramebufferTexture* colorTexture0, FramebufferTexture* depthTexture);
    // Uses the given textures as they are; any may be null.
    Framebuffer(FramebufferTexture* colorTexture0, FramebufferTexture* colorTexture1,
                FramebufferTexture* depthTexture);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    void resize(int width, int height);
    void bindForDrawing(Camera* camera, Shader* shader);
    void bindForReading();
    static void unbindFromDrawing();
    static void unbindFromReading();
    void clear(int mask);
    void copyTo(Framebuffer* target, int mask);
    // Attaches a texture without taking it into a slot or its parent list.
    void useTexture(FramebufferTexture* texture);

    int width = 20;
    int height = 20;
    GLuint framebufferId = 0;
    FramebufferTexture* depthTexture = nullptr;
    FramebufferTexture* colorTexture0 = nullptr;
    FramebufferTexture* colorTexture1 = nullptr;

    static constexpr int DepthBit = 1;
    static constexpr int Color0Bit = 2;
    static constexpr int Color1Bit = 4;

private:
    void selectDrawBuffers();
    void attachAll();
};
