/*
 * Keeps a host image for each registered GL texture and a mutex-guarded set of the live resources,
 * against which handles are checked. Registering reads size and format from GL and builds the
 * image; mapping may pull pixels in, unmapping may push them back, and the array is handed out
 * only in between. The mutex covers membership of the set, not a resource's mapped flag or pixels.
 */
#include "device/GraphicsResource.h"

#include <mutex>
#include <set>

namespace device {

namespace {

// Transfer type and channel descriptor of a row must agree, because GL reads and writes the
// array's memory directly: GL_RG32F moves two 32-bit floats per texel, as {32, 32, 0, 0} says.
const GlPixelFormat kFormats[] = {
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, {32, 32, 32, 32, cudaChannelFormatKindUnsigned}},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, {32, 32, 0, 0, cudaChannelFormatKindUnsigned}},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, {32, 0, 0, 0, cudaChannelFormatKindUnsigned}},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, {32, 32, 32, 32, cudaChannelFormatKindFloat}},
    {GL_RG32F, GL_RG, GL_FLOAT, {32, 32, 0, 0, cudaChannelFormatKindFloat}},
    {GL_R32F, GL_RED, GL_FLOAT, {32, 0, 0, 0, cudaChannelFormatKindFloat}},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {8, 8, 8, 8, cudaChannelFormatKindUnsigned}},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {8, 0, 0, 0, cudaChannelFormatKindUnsigned}},
};

// The result points into the static table, so it stays valid; null makes registerImage answer
// cudaErrorNotSupported.
const GlPixelFormat* findFormat(GLint internalFormat) {
    for (const GlPixelFormat& f : kFormats) {
        if (static_cast<GLint>(f.internalFormat) == internalFormat) return &f;
    }
    return nullptr;
}

// Every target but the rectangle counts as 2-D, so callers must have narrowed the target to those
// two first, as registerImage does.
GLenum bindingQuery(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// Binds a texture and sets neutral pixel-store state for one transfer
// direction; puts everything back as it was when it goes.
class GlTransferScope {
public:
    GlTransferScope(GLenum target, GLuint texture, bool pack)
        : target_(target),
          bufferTarget_(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER),
          names_{pack ? GLenum(GL_PACK_ALIGNMENT) : GLenum(GL_UNPACK_ALIGNMENT),
                 pack ? GLenum(GL_PACK_ROW_LENGTH) : GLenum(GL_UNPACK_ROW_LENGTH),
                 pack ? GLenum(GL_PACK_SKIP_ROWS) : GLenum(GL_UNPACK_SKIP_ROWS),
                 pack ? GLenum(GL_PACK_SKIP_PIXELS) : GLenum(GL_UNPACK_SKIP_PIXELS)} {
        // The old state is read before the first change below, since the destructor can restore
        // only what was saved here.
        glGetIntegerv(bindingQuery(target), &texture_);
        glGetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        for (int i = 0; i < 4; ++i) glGetIntegerv(names_[i], &values_[i]);
        glBindTexture(target, texture);
        // With a pixel buffer bound, GL would take the data pointer of the transfer as an offset
        // into that buffer instead of a host address.
        glBindBuffer(bufferTarget_, 0);
        // Alignment 1 packs rows without padding: a GL_R8 row 5 texels wide takes 5 bytes, where
        // GL's default alignment of 4 would make it 8.
        glPixelStorei(names_[0], 1);
        for (int i = 1; i < 4; ++i) glPixelStorei(names_[i], 0);
    }
    ~GlTransferScope() {
        for (int i = 0; i < 4; ++i) glPixelStorei(names_[i], values_[i]);
        glBindBuffer(bufferTarget_, static_cast<GLuint>(buffer_));
        glBindTexture(target_, static_cast<GLuint>(texture_));
    }
    // A copy would restore the saved state a second time, perhaps over newer bindings.
    GlTransferScope(const GlTransferScope&) = delete;
    GlTransferScope& operator=(const GlTransferScope&) = delete;

private:
    GLenum target_, bufferTarget_;
    // Alignment comes first because the constructor sets index 0 to 1 and the other three to 0.
    GLenum names_[4];
    GLint values_[4] = {};
    GLint texture_ = 0, buffer_ = 0;
};

struct ResourceRegistry {
    std::mutex mutex;
    std::set<GraphicsResource*> resources;
};

ResourceRegistry& resourceRegistry() {
    static ResourceRegistry instance;
    return instance;
}

// Compares the pointer's value without dereferencing it, so a handle already deleted can be
// tested. The lock ends with the call, so the answer holds only while no other thread unregisters
// the resource.
bool isRegistered(GraphicsResource* resource) {
    ResourceRegistry& r = resourceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.resources.count(resource) != 0;
}

// Read-only and write-discard exclude each other: 1 | 4 = 5 passes, 1 | 2 = 3 does not, and 16
// fails as an unknown bit.
bool isValidRegisterFlags(unsigned flags) {
    const unsigned known = cudaGraphicsRegisterFlagsReadOnly | cudaGraphicsRegisterFlagsWriteDiscard |
                           cudaGraphicsRegisterFlagsSurfaceLoadStore | cudaGraphicsRegisterFlagsTextureGather;
    bool bothIntents = (flags & 3u) == 3u;
    return (flags & ~known) == 0 && !bothIntents;
}

// A current context with loaded entry points; without one every GL call would
// be lost (or crash through a null entry point).
bool glIsReady() { return glGetString(GL_VERSION) != nullptr && glBindBuffer != nullptr; }

struct TextureFacts {
    GLint internalFormat = 0, width = 0, height = 0;
};

// Binds `texture` to `target` and reads level 0's format and size. False when
// the texture does not exist or has another target.
bool readTextureFacts(GLuint texture, GLenum target, TextureFacts* facts) {
    // A name that was generated but never bound is not a texture yet and fails here too.
    if (!glIsTexture(texture)) return false;
    GLint previous = 0;
    glGetIntegerv(bindingQuery(target), &previous);
    glBindTexture(target, texture);
    GLint bound = 0;
    glGetIntegerv(bindingQuery(target), &bound);
    // Binding a texture to a target other than its own fails and leaves the previous binding, so
    // reading the binding back reveals the mismatch.
    bool ok = static_cast<GLuint>(bound) == texture;
    if (ok) {
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &facts->internalFormat);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &facts->width);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &facts->height);
    } else {
        glGetError();  // consume the error of our failed bind, so nobody else sees it
    }
    glBindTexture(target, static_cast<GLuint>(previous));
    return ok;
}

// The caller's handle is cleared before the other checks, so it is null after any later failure.
// Arguments are checked before GL is touched.
cudaError registerImage(cudaGraphicsResource_t* resource, GLuint image, GLenum target, unsigned flags) {
    if (!resource) return cudaErrorInvalidValue;
    *resource = nullptr;
    if (!isValidRegisterFlags(flags)) return cudaErrorInvalidValue;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) return cudaErrorInvalidValue;
    if (!glIsReady()) return cudaErrorInitializationError;
    TextureFacts facts;
    if (!readTextureFacts(image, target, &facts)) return cudaErrorInvalidValue;
    const GlPixelFormat* format = findFormat(facts.internalFormat);
    if (!format) return cudaErrorNotSupported;
    if (facts.width <= 0 || facts.height <= 0) return cudaErrorInvalidValue;
    auto* made = new GraphicsResource(image, target, *format, facts.width, facts.height, flags);
    // A null data pointer is how the array shows that its storage could not be had.
    if (!made->array().data()) {
        delete made;
        return cudaErrorMemoryAllocation;
    }
    ResourceRegistry& r = resourceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.resources.insert(made);
    *resource = made;
    return cudaSuccess;
}

// Every entry known, not repeated, and mapped (or not) as asked.
cudaError checkList(int count, cudaGraphicsResource_t* resources, bool mustBeMapped) {
    if (count <= 0 || !resources) return cudaErrorInvalidValue;
    for (int i = 0; i < count; ++i) {
        // Registration is checked before the mapped flag is read below, because that read
        // dereferences the handle.
        if (!resources[i] || !isRegistered(resources[i])) return cudaErrorInvalidResourceHandle;
        // Flags change only after the whole list has passed, so the mapped test cannot catch a
        // repeat: {a, b, a} is refused here at i = 2, j = 0.
        for (int j = 0; j < i; ++j) {
            if (resources[j] == resources[i]) return cudaErrorInvalidValue;
        }
        if (resources[i]->mapped != mustBeMapped) {
            return mustBeMapped ? cudaErrorNotMapped : cudaErrorAlreadyMapped;
        }
    }
    return cudaSuccess;
}

void unmap(GraphicsResource* resource) {
    if (resource->writesOnUnmap()) resource->copyToTexture();
    resource->mapped = false;
}

}  // namespace

// ---- GraphicsResource --------------------------------------------------------------

GraphicsResource::GraphicsResource(GLuint texture, GLenum target, const GlPixelFormat& format, int width,
                                   int height, unsigned registerFlags)
    : texture_(texture),
      target_(target),
      format_(format),
      registerFlags_(registerFlags),
      array_(format.desc, static_cast<size_t>(width), static_cast<size_t>(height), 1,
             (registerFlags & cudaGraphicsRegisterFlagsSurfaceLoadStore) ? cudaArraySurfaceLoadStore
                                                                         : cudaArrayDefault) {}

// glGetTexImage is given no size and writes the whole level, so the texture must keep the
// dimensions it had at registration.
void GraphicsResource::copyFromTexture() {
    GlTransferScope scope(target_, texture_, true);
    glGetTexImage(target_, 0, format_.format, format_.type, array_.data());
}

void GraphicsResource::copyToTexture() {
    GlTransferScope scope(target_, texture_, false);
    // Replaces texels within the existing storage, taking the extent from the array.
    glTexSubImage2D(target_, 0, 0, 0, static_cast<GLsizei>(array_.width()), static_cast<GLsizei>(array_.height()),
                    format_.format, format_.type, array_.data());
}

// ---- Runtime calls --------------------------------------------------------------------

cudaError cudaGraphicsGLRegisterImage(cudaGraphicsResource_t* resource, GLuint image, GLenum target,
                                      unsigned flags) {
    return detail::record(registerImage(resource, image, target, flags));
}

cudaError cudaGraphicsUnregisterResource(cudaGraphicsResource_t resource) {
    ResourceRegistry& r = resourceRegistry();
    {
        // Erasing under the lock decides ownership: of two calls with the same handle, one goes on
        // to delete and the other gets cudaErrorInvalidResourceHandle. The lock is released before
        // the GL copy.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!resource || r.resources.erase(resource) == 0) {
            return detail::record(cudaErrorInvalidResourceHandle);
        }
    }
    if (resource->mapped) unmap(resource);
    delete resource;
    return cudaSuccess;
}

cudaError cudaGraphicsResourceSetMapFlags(cudaGraphicsResource_t resource, unsigned flags) {
    if (!resource || !isRegistered(resource)) return detail::record(cudaErrorInvalidResourceHandle);
    // Map flags are single values from 0 to 2, not a mask, so 3 is refused.
    if (flags > cudaGraphicsMapFlagsWriteDiscard) return detail::record(cudaErrorInvalidValue);
    resource->mapFlags = flags;
    return cudaSuccess;
}

cudaError cudaGraphicsMapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t) {
    // The whole list is checked before the first copy, which is what makes the call all or none.
    cudaError status = checkList(count, resources, false);
    if (status != cudaSuccess) return detail::record(status);
    for (int i = 0; i < count; ++i) {
        // Under write-discard the copy is skipped and the array keeps whatever it held before.
        if (resources[i]->readsOnMap()) resources[i]->copyFromTexture();
        resources[i]->mapped = true;
    }
    return cudaSuccess;
}

cudaError cudaGraphicsUnmapResources(int count, cudaGraphicsResource_t* resources, cudaStream_t) {
    cudaError status = checkList(count, resources, true);
    if (status != cudaSuccess) return detail::record(status);
    for (int i = 0; i < count; ++i) unmap(resources[i]);
    return cudaSuccess;
}

// The array returned is a member of the resource: the caller must not free it, and it dies when
// the resource is unregistered.
cudaError cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array, cudaGraphicsResource_t resource,
                                                unsigned arrayIndex, unsigned mipLevel) {
    if (!array) return detail::record(cudaErrorInvalidValue);
    *array = nullptr;
    if (!resource || !isRegistered(resource)) return detail::record(cudaErrorInvalidResourceHandle);
    if (!resource->mapped) return detail::record(cudaErrorNotMapped);
    if (arrayIndex != 0 || mipLevel != 0) return detail::record(cudaErrorInvalidValue);
    *array = &resource->array();
    return cudaSuccess;
}

namespace detail {

// Resources still mapped are deleted without an unmap, so their images are not copied back to the
// textures. Handles kept by callers dangle afterwards.
void releaseAllGraphicsResources() {
    ResourceRegistry& r = resourceRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (GraphicsResource* resource : r.resources) delete resource;
    r.resources.clear();
}

}  // namespace detail

}  // namespace device
