// GL interop in a real context: registration, mapping with copies in and out
// as the flags ask, the kernels' view of the mapped arrays, failure statuses.
#include <gtest/gtest.h>

#include <vector>

#include "device/GraphicsResource.h"
#include "device/Runtime.h"
#include "support/GlContext.h"

using namespace device;

namespace {

// One GL texture with immutable storage, deleted at the end of the test.
class GlTexture {
public:
    // Uploads tightly packed pixels: with GL's default unpack alignment of 4, rows whose byte
    // length is not a multiple of 4 would be read with padding. The default is put back and the
    // texture unbound, so the tests start from a known state.
    GlTexture(GLenum internalFormat, int width, int height, GLenum format, GLenum type, const void* pixels)
        : width(width), height(height) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, width, height);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Needs the context to be current, as do all GL calls here; a test that detaches it has to
    // attach it again before its textures go out of scope.
    ~GlTexture() { glDeleteTextures(1, &name); }

    // Reads level 0 back from GL, so a test sees what the texture holds rather than what the
    // mapped array holds. The format and type must describe exactly one T per texel, since GL
    // writes straight into the vector.
    template <class T>
    std::vector<T> read(GLenum format, GLenum type) const {
        std::vector<T> pixels(width * height);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }

    GLuint name = 0;
    int width, height;
};

// Adds nothing to GlTest; it gives these tests a suite name of their own.
class GraphicsResourceTest : public GlTest {};

// The G-buffer case: RGBA32UI, surface access, texel (x, y) = (x, y, 100 y + x, 5).
std::vector<uint4> gBufferTexels(int width, int height) {
    // Texels are appended row by row, so texel (x, y) is at index y * width + x, the order in
    // which GL takes the upload.
    std::vector<uint4> texels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            texels.push_back(make_uint4(unsigned(x), unsigned(y), unsigned(100 * y + x), 5));
        }
    }
    return texels;
}

}  // namespace

// Takes the whole path of a read-only input: register, map, fetch the array, bind, sample, unmap,
// unregister. The array can be fetched only while the resource is mapped.
TEST_F(GraphicsResourceTest, KernelsReadAReadOnlyTextureThroughAReference) {
    // A 4 x 2 moment map; GL's row 0 is the first row uploaded.
    std::vector<float2> moments;
    // The second channel is a square, so blending texels and squaring a blended value differ:
    // halfway between 5 and 6 it is (25 + 36) / 2 = 30.5, not 5.5 * 5.5 = 30.25.
    for (int i = 0; i < 8; ++i) moments.push_back(make_float2(float(i), float(i * i)));
    GlTexture texture(GL_RG32F, 4, 2, GL_RG, GL_FLOAT, moments.data());

    cudaGraphicsResource_t resource = nullptr;
    ASSERT_EQ(
        cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsReadOnly),
        cudaSuccess);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource), cudaSuccess);
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
    TextureReference<float2> shadowMap;
    ASSERT_EQ(cudaBindTextureToArray(shadowMap, array), cudaSuccess);
    // Coordinates from 0 to 1 are scaled by the array's size before filtering.
    shadowMap.normalized = 1;
    shadowMap.filterMode = cudaFilterModeLinear;
    // Normalised (0.5, 0.75) is (2, 1.5): half texel 5, half texel 6.
    float2 m = tex2D(shadowMap, 0.5f, 0.75f);
    // Texel centres lie at halves, so (2, 1.5) is midway between columns 1 and 2 and exactly on
    // row 1: texels 4 + 1 = 5 and 4 + 2 = 6.
    EXPECT_FLOAT_EQ(m.x, 5.5f);
    EXPECT_FLOAT_EQ(m.y, 30.5f);

    // A read-only resource is not written back.
    reinterpret_cast<float2*>(array->data())[0] = make_float2(-1, -1);
    ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource), cudaSuccess);
    // Texel 0 was uploaded as (0, 0), so a -1 here would mean that the change to the mapped array
    // had reached GL.
    EXPECT_FLOAT_EQ(texture.read<float2>(GL_RG, GL_FLOAT)[0].x, 0.0f);
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
}

// Runs a small kernel from one mapped texture to another and checks the outcome in GL, after the
// unmap has carried the result back.
TEST_F(GraphicsResourceTest, SurfaceReadsTheGBufferAndWritesTheResult) {
    const int width = 5, height = 3;
    std::vector<uint4> texels = gBufferTexels(width, height);
    GlTexture gBuffer(GL_RGBA32UI, width, height, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels.data());
    // Filled with nines, which differ from the expected values checked below, so a result that
    // never arrived would be noticed.
    std::vector<uchar4> stale(width * height, make_uchar4(9, 9, 9, 9));
    GlTexture result(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, stale.data());

    cudaGraphicsResource_t resources[2] = {};
    // Both textures are registered for surface access, without which binding their arrays to a
    // surface is refused.
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resources[0], gBuffer.name, GL_TEXTURE_2D,
                                          cudaGraphicsRegisterFlagsSurfaceLoadStore),
              cudaSuccess);
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resources[1], result.name, GL_TEXTURE_2D,
                                          cudaGraphicsRegisterFlagsSurfaceLoadStore),
              cudaSuccess);
    // Only what the kernels use travels: the G-buffer in, the result out.
    ASSERT_EQ(cudaGraphicsResourceSetMapFlags(resources[0], cudaGraphicsMapFlagsReadOnly), cudaSuccess);
    // Discarding means the old pixels are not copied in, so the kernel has to write every pixel of
    // the image; it does, as its bounds check skips just the threads outside.
    ASSERT_EQ(cudaGraphicsResourceSetMapFlags(resources[1], cudaGraphicsMapFlagsWriteDiscard), cudaSuccess);
    ASSERT_EQ(cudaGraphicsMapResources(2, resources), cudaSuccess);
    cudaArray_t gArray = nullptr, resultArray = nullptr;
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&gArray, resources[0], 0, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&resultArray, resources[1], 0, 0), cudaSuccess);
    SurfaceReference gSurface, resultSurface;
    ASSERT_EQ(cudaBindSurfaceToArray(gSurface, gArray), cudaSuccess);
    ASSERT_EQ(cudaBindSurfaceToArray(resultSurface, resultArray), cudaSuccess);
    // Binding gives the surface reference the format of its array, here four unsigned 8-bit
    // channels for RGBA8.
    EXPECT_EQ(resultSurface.channelDesc, cudaCreateChannelDesc(8, 8, 8, 8, cudaChannelFormatKindUnsigned));

    // Each pixel's result: the low bytes of its G-buffer words.
    ASSERT_EQ(launch(dim3(1, 1), dim3(16, 8),
                     [&](const ThreadContext& t) {
                         // One block of 16 x 8 threads covers the 5 x 3 image, so 15 of the 128
                         // threads have a pixel and the others must leave before touching a
                         // surface.
                         int x = t.globalX(), y = t.globalY();
                         if (x >= width || y >= height) return;
                         // Surface x coordinates are in bytes and y in rows, hence 16 per uint4
                         // texel here and 4 per uchar4 texel in the write.
                         uint4 g = surf2Dread<uint4>(gSurface, x * 16, y);
                         surf2Dwrite(make_uchar4(g.x, g.y, g.z, 0), resultSurface, x * 4, y);
                     }),
              cudaSuccess);
    ASSERT_EQ(cudaGraphicsUnmapResources(2, resources), cudaSuccess);

    std::vector<uchar4> lit = result.read<uchar4>(GL_RGBA, GL_UNSIGNED_BYTE);
    // Pixel (3, 2) held (3, 2, 203, 5). The first three words fit in a byte and arrive unchanged,
    // while w is the kernel's constant 0 and not the 5.
    EXPECT_EQ(lit[2 * width + 3].x, 3);
    EXPECT_EQ(lit[2 * width + 3].y, 2);
    EXPECT_EQ(lit[2 * width + 3].z, 203);
    EXPECT_EQ(lit[2 * width + 3].w, 0);
    EXPECT_EQ(lit[0].z, 0);
    // Index 7 is pixel (2, 1) in rows of 5, so its third word is 100 + 2.
    EXPECT_EQ(gBuffer.read<uint4>(GL_RGBA_INTEGER, GL_UNSIGNED_INT)[7].z, 102u) << "G-buffer unchanged";
    for (cudaGraphicsResource_t r : resources) EXPECT_EQ(cudaGraphicsUnregisterResource(r), cudaSuccess);
}

// Tells the two copies apart by marking both sides: one byte of the array shows whether mapping
// copied in, another whether unmapping wrote back.
TEST_F(GraphicsResourceTest, CopiesFollowTheRegistrationAndMapFlags) {
    const uchar4 start[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // With no map flags the registration flags decide; in the last row the map flags replace a
    // read-only registration, which turns both copies round.
    struct Case {
        const char* what;
        unsigned registerFlags, mapFlags;
        bool copiedIn, writtenBack;
    } cases[] = {
        {"none: both ways", cudaGraphicsRegisterFlagsNone, cudaGraphicsMapFlagsNone, true, true},
        {"read-only", cudaGraphicsRegisterFlagsReadOnly, cudaGraphicsMapFlagsNone, true, false},
        {"write-discard", cudaGraphicsRegisterFlagsWriteDiscard, cudaGraphicsMapFlagsNone, false, true},
        {"map flags override", cudaGraphicsRegisterFlagsReadOnly, cudaGraphicsMapFlagsWriteDiscard, false, true},
    };
    for (const Case& c : cases) {
        GlTexture texture(GL_RGBA8, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, start);
        cudaGraphicsResource_t resource = nullptr;
        ASSERT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, c.registerFlags),
                  cudaSuccess);
        ASSERT_EQ(cudaGraphicsResourceSetMapFlags(resource, c.mapFlags), cudaSuccess);
        cudaArray_t array = nullptr;
        // The array exists from registration on, so it can be filled with a marker before mapping.
        // The 8 bytes are the two RGBA8 texels; a marker that survives the map means nothing was
        // copied in.
        std::fill(resource->array().data(), resource->array().data() + 8, 0xEE);
        ASSERT_EQ(cudaGraphicsMapResources(1, &resource), cudaSuccess);
        ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
        // Byte 4 is the red of the second texel, 5 in the texture.
        EXPECT_EQ(array->data()[4], c.copiedIn ? 5 : 0xEE) << c.what;
        // Changes the red of the first texel, which is 1 in GL, so the read after unmapping gives
        // 200 only if the array was written back.
        array->data()[0] = 200;
        ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource), cudaSuccess);
        EXPECT_EQ(texture.read<uchar4>(GL_RGBA, GL_UNSIGNED_BYTE)[0].x, c.writtenBack ? 200 : 1) << c.what;
        EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
    }
}

TEST_F(GraphicsResourceTest, LeavesTheGlStateAsItFoundIt) {
    const uchar4 pixel = {1, 2, 3, 4};
    GlTexture texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    GlTexture other(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    // The binding, the pack alignment and the row length all get values other than GL's defaults,
    // so a call that merely reset them to defaults would fail the checks as surely as one that
    // left its own values.
    glBindTexture(GL_TEXTURE_2D, other.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);

    cudaGraphicsResource_t resource = nullptr;
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource), cudaSuccess);
    ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource), cudaSuccess);
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);

    GLint binding = 0, packAlignment = 0, unpackRowLength = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
    EXPECT_EQ(GLuint(binding), other.name);
    EXPECT_EQ(packAlignment, 8);
    EXPECT_EQ(unpackRowLength, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Returns to GL's defaults, so the settings of this test do not affect transfers made later in
    // the same context.
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// No flags means copies both ways, so a write-back is still due when the resource is unregistered
// without an unmap.
TEST_F(GraphicsResourceTest, UnregisteringAMappedResourceWritesItBackFirst) {
    const uchar4 pixel = {1, 2, 3, 4};
    GlTexture texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    cudaGraphicsResource_t resource = nullptr;
    ASSERT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource), cudaSuccess);
    // Byte 1 is the green of the single texel, read back below as y.
    resource->array().data()[1] = 77;
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
    EXPECT_EQ(texture.read<uchar4>(GL_RGBA, GL_UNSIGNED_BYTE)[0].y, 77);
}

// First come registrations that must fail without giving a handle, then calls made in the wrong
// order on one good resource. Later steps also show that a refused call left the resource's state
// alone.
TEST_F(GraphicsResourceTest, FailuresAreStatuses) {
    const uchar4 pixel = {1, 2, 3, 4};
    GlTexture texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    const unsigned short wide[4] = {};
    // A valid GL texture whose format the runtime does not take, so it is answered with "not
    // supported" rather than "invalid value".
    GlTexture unsupported(GL_RGBA16, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT, wide);
    cudaGraphicsResource_t resource = nullptr;
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, 0, GL_TEXTURE_2D, 0), cudaErrorInvalidValue);
    // A name that was not generated here, as opposed to the reserved name 0 above.
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, 123456, GL_TEXTURE_2D, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_RECTANGLE, 0),
              cudaErrorInvalidValue);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a wrong target leaves no GL error behind";
    // The texture was created as 2-D, so this target does not match it.
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_3D, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, 3), cudaErrorInvalidValue)
        << "read-only and write-discard at once";
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, unsupported.name, GL_TEXTURE_2D, 0), cudaErrorNotSupported);
    // The variable is shared by all the refused registrations so far, and none of them left a
    // handle in it.
    EXPECT_EQ(resource, nullptr);

    glfwMakeContextCurrent(nullptr);
    EXPECT_EQ(cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, 0), cudaErrorInitializationError)
        << "no current context";
    // Restored before the registration below, and also for the textures' destructors, which call
    // GL.
    glfwMakeContextCurrent(window);

    ASSERT_EQ(
        cudaGraphicsGLRegisterImage(&resource, texture.name, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsReadOnly),
        cudaSuccess);
    cudaArray_t array = nullptr;
    EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaErrorNotMapped);
    EXPECT_EQ(cudaGraphicsUnmapResources(1, &resource), cudaErrorNotMapped);
    ASSERT_EQ(cudaGraphicsMapResources(1, &resource), cudaSuccess);
    // The second map is refused but the first stays in force, as the array can still be fetched
    // below.
    EXPECT_EQ(cudaGraphicsMapResources(1, &resource), cudaErrorAlreadyMapped);
    // Index 1 asks for an array beyond the first, while index 0 with the same mapped resource
    // succeeds.
    EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 1, 0), cudaErrorInvalidValue);
    ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
    SurfaceReference surf;
    EXPECT_EQ(cudaBindSurfaceToArray(surf, array), cudaErrorInvalidValue) << "not registered for surfaces";
    // Naming a resource twice in one call refuses the whole call and unmaps nothing, so the single
    // unmap that follows still succeeds.
    cudaGraphicsResource_t twice[2] = {resource, resource};
    EXPECT_EQ(cudaGraphicsUnmapResources(2, twice), cudaErrorInvalidValue);
    ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource), cudaSuccess);
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
    // The variable keeps its old value after unregistering, so both calls here pass a stale handle
    // and get a status for it.
    EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGraphicsMapResources(1, &resource), cudaErrorInvalidResourceHandle);
}
