/*
 * Checks in a real GL context how a Framebuffer creates, resizes, shares, clears and copies its
 * textures. Most tests change a framebuffer through its own methods and then ask GL for the
 * result, so the objects' fields and the driver's state are both covered. Textures can belong to
 * several framebuffers: the parents list records them, its first entry controls resizing, and the
 * texture lasts until its last parent is gone. Texture names can change on a resize, so the tests
 * read them again afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gl/Framebuffer.h"
#include "support/GlContext.h"

namespace {

// Reads the size or format that GL holds for level 0, independent of the fields in
// FramebufferTexture. It leaves no texture bound to the target.
GLint textureLevelParameter(GLenum target, GLuint texture, GLenum parameter) {
    GLint value = 0;
    glBindTexture(target, texture);
    glGetTexLevelParameteriv(target, 0, parameter, &value);
    glBindTexture(target, 0);
    return value;
}

FramebufferTexture* newColourTexture(GLenum attachment = GL_COLOR_ATTACHMENT0,
                                     FramebufferTexture::Format format = FramebufferTexture::RGBA8) {
    return new FramebufferTexture(GL_TEXTURE_2D, attachment, format, false);
}

FramebufferTexture* newDepthTexture() {
    return new FramebufferTexture(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT, FramebufferTexture::DEPTH32F, false);
}

class FramebufferTest : public GlTest {};

}  // namespace

TEST_F(FramebufferTest, TwoNullTexturesMakeTwentyByTwentyColourAndDepth) {
    Framebuffer framebuffer(nullptr, nullptr);
    ASSERT_NE(framebuffer.colorTexture0, nullptr);
    ASSERT_NE(framebuffer.depthTexture, nullptr);
    EXPECT_EQ(framebuffer.colorTexture1, nullptr);
    EXPECT_EQ(framebuffer.width, 20);
    EXPECT_EQ(framebuffer.height, 20);

    struct Expected {
        FramebufferTexture* texture;
        GLint internalFormat;
    };
    // Each texture is paired with its own format, so the size checks run on the colour and the
    // depth texture alike.
    for (Expected e : {Expected{framebuffer.colorTexture0, GL_RGBA8},
                       Expected{framebuffer.depthTexture, GL_DEPTH_COMPONENT32F}}) {
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, e.texture->textureId, GL_TEXTURE_WIDTH), 20);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, e.texture->textureId, GL_TEXTURE_HEIGHT), 20);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, e.texture->textureId, GL_TEXTURE_INTERNAL_FORMAT),
                  e.internalFormat);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.framebufferId);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(FramebufferTest, DepthAttachmentAlwaysUsesDepth32F) {
    // Asks for a colour format on the depth attachment on purpose: the attachment decides, and
    // RGBA8 is overridden.
    FramebufferTexture texture(GL_TEXTURE_2D, GL_DEPTH_ATTACHMENT, FramebufferTexture::RGBA8, false);
    EXPECT_EQ(texture.internalFormat, GLenum(GL_DEPTH_COMPONENT32F));
}

TEST_F(FramebufferTest, SameSizeResizeKeepsEveryTextureName) {
    Framebuffer framebuffer(nullptr, nullptr);
    framebuffer.resize(64, 32);
    // The names are taken after the first resize, because going from 20 x 20 to 64 x 32 may itself
    // replace the textures.
    GLuint colour = framebuffer.colorTexture0->textureId;
    GLuint depth = framebuffer.depthTexture->textureId;
    framebuffer.resize(64, 32);
    EXPECT_EQ(framebuffer.colorTexture0->textureId, colour);
    EXPECT_EQ(framebuffer.depthTexture->textureId, depth);
    // One pixel more in width is enough to replace the texture, so a name must not be kept across
    // a resize that changes the size.
    framebuffer.resize(65, 32);
    EXPECT_NE(framebuffer.colorTexture0->textureId, colour);
}

TEST_F(FramebufferTest, SharedTextureIsResizedOnlyThroughItsFirstParent) {
    Framebuffer owner(nullptr, nullptr);
    // The owner is built first, which makes it parents[0]. As a local declared earlier, it is also
    // destroyed after the sharer.
    Framebuffer sharer(newColourTexture(GL_COLOR_ATTACHMENT0, FramebufferTexture::RGBA32UI), nullptr,
                       owner.depthTexture);
    FramebufferTexture* shared = owner.depthTexture;
    ASSERT_EQ(shared->parents.size(), 2u);
    EXPECT_EQ(shared->parents[0], &owner);

    // The sharer's own colour texture grows to 100, while the shared depth texture stays at 20
    // because the sharer is not its first parent.
    sharer.resize(100, 50);
    EXPECT_EQ(shared->width, 20);
    EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, shared->textureId, GL_TEXTURE_WIDTH), 20);
    EXPECT_EQ(sharer.colorTexture0->width, 100);

    owner.resize(100, 50);
    EXPECT_EQ(shared->width, 100);
    EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, shared->textureId, GL_TEXTURE_WIDTH), 100);
    // The new storage is attached to both framebuffers.
    for (Framebuffer* framebuffer : {&owner, &sharer}) {
        // Asks each framebuffer which depth texture GL has attached. Without re-attaching, the
        // sharer would still refer to the name from before the resize.
        GLint attached = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->framebufferId);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(GLuint(attached), shared->textureId);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(FramebufferTest, SharedTextureIsDeletedOnceWithTheLastSharer) {
    // Both are allocated on the heap so that the test can choose the order of deletion and look at
    // the texture in between.
    auto* owner = new Framebuffer(nullptr, nullptr);
    auto* sharer = new Framebuffer(nullptr, nullptr, owner->depthTexture);
    owner->resize(8, 8);
    // The name is read after the resize, which may have changed it, and kept in a local because
    // the texture object cannot be used once the owner is deleted.
    GLuint sharedName = owner->depthTexture->textureId;

    delete sharer;
    EXPECT_TRUE(glIsTexture(sharedName));
    ASSERT_EQ(owner->depthTexture->parents.size(), 1u);
    delete owner;
    EXPECT_FALSE(glIsTexture(sharedName));
}

TEST_F(FramebufferTest, ClearMasksTouchOnlyTheSelectedBuffers) {
    Framebuffer framebuffer(newColourTexture(), newColourTexture(GL_COLOR_ATTACHMENT1), newDepthTexture());
    framebuffer.resize(4, 4);

    // Reads the red channel of one corner pixel from the chosen colour buffer, then unbinds, so
    // the checks do not affect the clears between them.
    auto redOf = [&](GLenum buffer) {
        unsigned char rgba[4] = {};
        framebuffer.bindForReading();
        glReadBuffer(buffer);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        Framebuffer::unbindFromReading();
        return rgba[0];
    };
    glClearColor(1, 1, 1, 1);
    // Mask 7 sets all three bits and fills both colour buffers with white. The clear colour then
    // turns black, so a later red value of 0 means that buffer was cleared again.
    framebuffer.clear(7);
    glClearColor(0, 0, 0, 1);
    framebuffer.clear(0);
    EXPECT_EQ(redOf(GL_COLOR_ATTACHMENT0), 255);
    EXPECT_EQ(redOf(GL_COLOR_ATTACHMENT1), 255);
    // Bit 4 selects the second colour buffer alone. Mask 3 below leaves that bit out and includes
    // the first colour buffer.
    framebuffer.clear(4);
    EXPECT_EQ(redOf(GL_COLOR_ATTACHMENT0), 255);
    EXPECT_EQ(redOf(GL_COLOR_ATTACHMENT1), 0);
    framebuffer.clear(3);
    EXPECT_EQ(redOf(GL_COLOR_ATTACHMENT0), 0);
    // Starts at -1 so that only a real answer from GL can give 0, which shows that clear leaves
    // the default framebuffer bound for drawing.
    GLint drawFramebuffer = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    EXPECT_EQ(drawFramebuffer, 0);
}

TEST_F(FramebufferTest, CopyToHalfSizeHalvesTheImageNearestSampled) {
    Framebuffer source(nullptr, nullptr);
    Framebuffer target(nullptr, nullptr);
    source.resize(1280, 768);
    target.resize(640, 384);

    // Left half red, right half green; the top-right 2 x 2 texels blue.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, source.framebufferId);
    // The scissor box limits glClear to a rectangle, which paints the pattern without a shader.
    // Later rectangles overwrite earlier ones, so the blue corner must come after the green half.
    glEnable(GL_SCISSOR_TEST);
    struct Rect {
        int x, y, w, h;
        float r, g, b;
    };
    for (Rect rect :
         {Rect{0, 0, 640, 768, 1, 0, 0}, Rect{640, 0, 640, 768, 0, 1, 0}, Rect{1278, 766, 2, 2, 0, 0, 1}}) {
        glScissor(rect.x, rect.y, rect.w, rect.h);
        glClearColor(rect.r, rect.g, rect.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The scissor test also applies to framebuffer blits, so leaving it on could confine the copy
    // to the last 2 x 2 rectangle.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);

    source.copyTo(&target, 2);

    std::vector<unsigned char> pixels(640 * 384 * 4);
    target.bindForReading();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, 640, 384, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Framebuffer::unbindFromReading();
    // Finds a texel in the tightly packed rows, bottom row first. The top-right one, (639, 383),
    // starts at byte (383 * 640 + 639) * 4 = 983036, the last four bytes of the buffer.
    auto at = [&](int x, int y) { return &pixels[(size_t(y) * 640 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 255);
    // Target column 319 covers source columns 638 and 639, the last red ones, and column 320
    // starts at source column 640, the first green one.
    EXPECT_EQ(at(319, 383)[0], 255);
    EXPECT_EQ(at(320, 0)[1], 255);
    EXPECT_EQ(at(639, 383)[2], 255);  // the 2 x 2 corner becomes one texel
    // Target column 638 covers source columns 1276 and 1277, just left of the blue corner. Any
    // blue here would mean that neighbouring texels had been blended.
    EXPECT_EQ(at(638, 383)[2], 0);
    GLint readFramebuffer = -1;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    EXPECT_EQ(readFramebuffer, 0);
}
