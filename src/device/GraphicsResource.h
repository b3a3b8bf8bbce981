#pragma once
// GL interop: a GL texture registered with the runtime. Registration records
// the texture's name, target and format and makes a host image of its size;
// mapping copies the texture into that image when the kernels are to read it,
// and unmapping copies the image back when they may have written it. Between
// the two the image is a device array (texture or surface bindings). Whether
// kernels read or write is given by the registration flag (read-only,
// write-discard or none = both) or, overriding it, by the map flags.
//
// Supported: 2-D and rectangle textures of the formats RGBA32UI, RG32UI, R32UI,
// RGBA32F, RG32F, R32F, RGBA8 and R8, level 0. GL calls need the caller's
// context current and leave the GL binding and pixel-store state as they were.
#include <GL/glew.h>

#include "device/Device.h"
#include "device/DeviceArray.h"
#include "device/ErrorStatus.h"

namespace device {

enum : unsigned {
    cudaGraphicsRegisterFlagsNone = 0,
    cudaGraphicsRegisterFlagsReadOnly = 1,
    cudaGraphicsRegisterFlagsWriteDiscard = 2,
    cudaGraphicsRegisterFlagsSurfaceLoadStore = 4,  // surfaces may be bound to the array
    cudaGraphicsRegisterFlagsTextureGather = 8,
};

enum : unsigned {
    cudaGraphicsMapFlagsNone = 0,
    cudaGraphicsMapFlagsReadOnly = 1,
    cudaGraphicsMapFlagsWriteDiscard = 2,
};

// How a GL format travels to and from host memory.
struct GlPixelFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    cudaChannelFormatDesc desc;
};

class GraphicsResource {
public:
    GraphicsResource(GLuint texture, GLenum target, const GlPixelFormat& format, int width, int height,
                     unsigned registerFlags);
    GraphicsResource(const GraphicsResource&) = delete;
    GraphicsResource& operator=(const GraphicsResource&) = delete;

    GLuint texture() const { return texture_; }
    GLenum target() const { return target_; }
    GLenum internalFormat() const { return format_.internalFormat; }
    unsigned registerFlags() const { return registerFlags_; }
    DeviceArray& array() { return array_; }

    unsigned mapFlags = cudaGraphicsMapFlagsNone;
    bool mapped = false;

    bool readsOnMap() const { return !(access() & cudaGraphicsMapFlagsWriteDiscard); }
    bool writesOnUnmap() const { return !(access() & cudaGraphicsMapFlagsReadOnly); }
    // glGetTexImage into the array, glTexSubImage2D from it.
    void copyFromTexture();
    void copyToTexture();

private:
    unsigned access() const { return mapFlags ? mapFlags : registerFlags_ & 3u; }

    GLuint texture_;
    GLenum target_;
    GlPixelFormat format_;
    unsigned registerFlags_;
    DeviceArray array_;
};

using cudaGraphicsResource = GraphicsResource;
using cudaGraphicsResource_t = GraphicsResource*;

cudaError cudaGraphicsGLRegisterImage(cudaGraphicsResource_t* resource, GLuint image, GLenum target,
                                      unsigned flags);
// Unmapping first (with its copy back) when the resource is still mapped.
cudaError cudaGraphicsUnregisterResource(cudaGraphicsResource_t resource);
// Overrides the registration's read/write intent for later maps (None restores it).
cudaError cudaGraphicsResourceSetMapFlags(cudaGraphicsResource_t resource, unsigned flags);
// All or none: a resource that is unknown or already mapped fails the whole call.
cudaError cudaGraphicsMapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t stream = nullptr);
cudaError cudaGraphicsUnmapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t stream = nullptr);
// The array of a mapped resource; only array index 0, mip level 0 exist.
cudaError cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array, cudaGraphicsResource_t resource,
                                                unsigned arrayIndex, unsigned mipLevel);

}  // namespace device
