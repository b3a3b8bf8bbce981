/*
 * Decodes image files through FreeImage and turns them into OpenGL textures, by two routes that
 * share the same decoding steps. Material images are resampled to a square, cached by key and
 * appended to per-class lists in memory; one later upload turns each list into an array texture
 * and frees the full-size pixels. Standalone 2D and cube textures go to GL as soon as they are
 * decoded, except reserved cube maps, which get only a name until their images are first asked
 * for. Material loads must therefore come before the upload, and whatever creates, binds or
 * filters a texture needs a current GL context.
 */
#include "assets/TextureManager.h"

#include <algorithm>
#include <iostream>

#include <FreeImage.h>

namespace {

// Equals the side of the largest size class, so an image that has passed limitSize always fits one
// of the four classes.
const unsigned imageSideLimit = 2048;
const unsigned reducedBlockSide = 256;
// Eight levels halve the side seven times: a 256 array ends at 2 x 2 texels, a 2048 array at 16 x
// 16.
const GLsizei arrayMipLevels = 8;

// GL_TEXTURE_MIN_FILTER of each filter mode; other modes change nothing.
bool minificationFilterOf(int mode, GLint* filter) {
    // The position in the table is the mode number. Modes 0 and 1 read only the base level; 2 to 5
    // also use the mipmaps.
    static const GLint filters[] = {GL_NEAREST,
                                    GL_LINEAR,
                                    GL_NEAREST_MIPMAP_NEAREST,
                                    GL_NEAREST_MIPMAP_LINEAR,
                                    GL_LINEAR_MIPMAP_NEAREST,
                                    GL_LINEAR_MIPMAP_LINEAR};
    if (mode < 0 || mode > 5) return false;
    *filter = filters[mode];
    return true;
}

// ---------------------------------------------------------------------------
// FreeImage steps. Each takes ownership of the bitmap it is given and returns
// the bitmap to go on with, or null after releasing everything.

// A header may declare any size, whatever the file holds: the decoder would
// allocate it whole (4 GB and more for 16-bit sides), and the 32-bit copy again.
// Larger than 8192 x 8192 is no texture the program can use.
const unsigned long long maxDecodedPixels = 8192ull * 8192ull;

// Reads only the header, so the size is known before any pixel memory is allocated. The limit
// itself still passes: 16384 x 4096 is exactly 67108864 pixels and is accepted, one more row is
// not.
bool declaresTooManyPixels(FREE_IMAGE_FORMAT format, const std::string& path) {
    if (!FreeImage_FIFSupportsNoPixels(format)) return false;
    FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
    if (!header) return false;  // the full decode reports it
    // Both sides are widened before multiplying, since the product of two 32-bit sides can
    // overflow 32 bits.
    const unsigned long long pixels =
        (unsigned long long)FreeImage_GetWidth(header) * (unsigned long long)FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return pixels > maxDecodedPixels;
}

FIBITMAP* decodeImage(const std::string& path) {
    // The file's content decides the format first; the name's extension is asked only when the
    // content has no signature that FreeImage recognises.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return nullptr;
    if (declaresTooManyPixels(format, path)) return nullptr;
    return FreeImage_Load(format, path.c_str(), 0);
}

// The same for bytes in memory (the stream is closed again; the bitmap owns its pixels).
FIBITMAP* decodeImageInMemory(const unsigned char* bytes, std::size_t size) {
    // The upper bound is the largest signed 32-bit value, because the size is passed on both as a
    // DWORD and as an int.
    if (!bytes || size == 0 || size > 0x7FFFFFFFu) return nullptr;
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), DWORD(size));
    if (!memory) return nullptr;
    FIBITMAP* bitmap = nullptr;
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, int(size));
    if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format)) {
        bool tooLarge = false;
        if (FreeImage_FIFSupportsNoPixels(format)) {
            if (FIBITMAP* header = FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS)) {
                tooLarge = (unsigned long long)FreeImage_GetWidth(header) * FreeImage_GetHeight(header) >
                           maxDecodedPixels;
                FreeImage_Unload(header);
            }
            // Loading the header moved the stream's position, so it goes back to the start for the
            // full decode.
            FreeImage_SeekMemory(memory, 0, SEEK_SET);
        }
        if (!tooLarge) bitmap = FreeImage_LoadFromMemory(format, memory, 0);
    }
    FreeImage_CloseMemory(memory);
    return bitmap;
}

// The bitmap must not be null. Both tests are needed, as other image types, such as single floats,
// also take 32 bits per pixel. The source is released even when the conversion fails and null is
// returned.
FIBITMAP* convertTo32Bits(FIBITMAP* bitmap) {
    if (FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 32) return bitmap;
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
    FreeImage_Unload(bitmap);
    return converted;
}

// A bitmap that already has the wanted size comes back untouched, so callers must go on with the
// returned pointer and never with the one they passed in.
FIBITMAP* resample(FIBITMAP* bitmap, unsigned width, unsigned height, FREE_IMAGE_FILTER filter) {
    if (FreeImage_GetWidth(bitmap) == width && FreeImage_GetHeight(bitmap) == height) return bitmap;
    FIBITMAP* resampled = FreeImage_Rescale(bitmap, int(width), int(height), filter);
    FreeImage_Unload(bitmap);
    return resampled;
}

// Scales an image whose larger side exceeds 2048 down to 2048, keeping its shape.
FIBITMAP* limitSize(FIBITMAP* bitmap) {
    unsigned width = FreeImage_GetWidth(bitmap);
    unsigned height = FreeImage_GetHeight(bitmap);
    if (width <= imageSideLimit && height <= imageSideLimit) return bitmap;
    // One scale for both sides keeps the shape: 4096 x 1024 gives 0.5 and becomes 2048 x 512. For
    // 8000 x 2 the scale is 0.256, the short side truncates to 0 and is raised to 1.
    float scale = float(imageSideLimit) / float(std::max(width, height));
    auto scaled = [scale](unsigned side) {
        unsigned result = unsigned(float(side) * scale);
        if (result > imageSideLimit - 1) return imageSideLimit;
        return std::max(result, 1u);  // a very thin image keeps one row
    };
    return resample(bitmap, scaled(width), scaled(height), FILTER_LANCZOS3);
}

// FreeImage's pixel order (blue, green, red, alpha here) to red, green, blue, alpha.
signed char* copyAsRgba(FIBITMAP* bitmap) {
    unsigned width = FreeImage_GetWidth(bitmap);
    unsigned height = FreeImage_GetHeight(bitmap);
    signed char* pixels = new signed char[std::size_t(width) * height * 4];
    signed char* out = pixels;
    for (unsigned y = 0; y < height; ++y) {
        // Each row is fetched by its own address, so the copy does not depend on how the bitmap
        // pads its rows.
        const BYTE* in = FreeImage_GetScanLine(bitmap, int(y));
        for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = static_cast<signed char>(in[FI_RGBA_RED]);
            out[1] = static_cast<signed char>(in[FI_RGBA_GREEN]);
            out[2] = static_cast<signed char>(in[FI_RGBA_BLUE]);
            out[3] = static_cast<signed char>(in[FI_RGBA_ALPHA]);
        }
    }
    return pixels;
}

// One texel per 256 x 256 block (at least one), resampled from a copy.
signed char* reducedCopy(FIBITMAP* bitmap) {
    // Unlike the steps above, this one leaves its bitmap to the caller, who still needs it for the
    // full-size copy. A 1024 x 1024 image gives 4 x 4 texels.
    unsigned width = std::max(FreeImage_GetWidth(bitmap) / reducedBlockSide, 1u);
    unsigned height = std::max(FreeImage_GetHeight(bitmap) / reducedBlockSide, 1u);
    FIBITMAP* reduced = FreeImage_Rescale(bitmap, int(width), int(height), FILTER_LANCZOS3);
    if (!reduced) return nullptr;
    signed char* pixels = copyAsRgba(reduced);
    FreeImage_Unload(reduced);
    return pixels;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

TextureManager* TextureManager::instance() {
    static TextureManager manager;
    return &manager;
}

// GL textures stay: the program keeps them until it exits.
TextureManager::~TextureManager() {
    // After an upload the full-size pointers are null, which delete[] ignores; the reduced copies
    // live until here.
    for (int k = 0; k < sizeClassCount; ++k) {
        for (ClassTexture& entry : classTextures[k]) delete[] entry.second;
        for (ClassTexture& entry : reducedTextures[k]) delete[] entry.second;
    }
}

// Upper bounds are inclusive: 256 is class 0, 257 is class 1. The last class takes everything
// above 1024, which relies on limitSize having run before.
int TextureManager::sizeClassOf(unsigned side) {
    if (side <= 256) return 0;
    if (side <= 512) return 1;
    if (side <= 1024) return 2;
    return 3;
}

// ---------------------------------------------------------------------------
// Decoding

signed char* TextureManager::readTextureFromDisk(std::string path, unsigned* width, unsigned* height,
                                                 bool toSizeClass, signed char** reduced) const {
    return prepareDecoded(decodeImage(path), width, height, toSizeClass, reduced);
}

// Takes ownership of the bitmap and accepts null, so a failed decode can be passed straight in.
// The width, height and pixels describe the image after all resizing, and the two sizes are
// written only on success.
signed char* TextureManager::prepareDecoded(FIBITMAP* bitmap, unsigned* width, unsigned* height, bool toSizeClass,
                                            signed char** reduced) {
    if (bitmap) bitmap = convertTo32Bits(bitmap);
    if (!bitmap) return nullptr;
    // A bitmap can exist without pixels, for instance when only its header was loaded; the later
    // steps need real ones.
    if (!FreeImage_GetBits(bitmap) || FreeImage_GetWidth(bitmap) == 0 || FreeImage_GetHeight(bitmap) == 0) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    bitmap = limitSize(bitmap);
    if (bitmap && toSizeClass) {
        // The larger side picks the class and both sides are stretched to it, so the shape is not
        // kept: 600 x 300 falls in class 2 and becomes 1024 x 1024.
        unsigned side =
            unsigned(classSide(sizeClassOf(std::max(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap)))));
        bitmap = resample(bitmap, side, side, FILTER_CATMULLROM);
    }
    if (!bitmap) return nullptr;
    if (reduced) {
        *reduced = reducedCopy(bitmap);
        if (!*reduced) {
            FreeImage_Unload(bitmap);
            return nullptr;
        }
    }
    *width = FreeImage_GetWidth(bitmap);
    *height = FreeImage_GetHeight(bitmap);
    signed char* pixels = copyAsRgba(bitmap);
    FreeImage_Unload(bitmap);
    return pixels;
}

// ---------------------------------------------------------------------------
// Material textures

TextureDescription TextureManager::loadTexture(std::string path) {
    // A path seen before returns the same layer without touching the disk. Failures are not
    // entered, so a later call with that path tries again.
    auto cached = textureDescriptions.find(path);
    if (cached != textureDescriptions.end()) return cached->second;
    unsigned width = 0;
    unsigned height = 0;
    signed char* reduced = nullptr;
    signed char* pixels = readTextureFromDisk(path, &width, &height, true, &reduced);
    if (!pixels) {
        std::cerr << "TextureManager::loadTexture(): failed to load texture from " << path << std::endl;
        return TextureDescription();
    }
    return enterMaterialTexture(path, pixels, reduced, width, height);
}

TextureDescription TextureManager::loadTextureFromMemory(const std::string& key, const unsigned char* bytes,
                                                         std::size_t size) {
    auto cached = textureDescriptions.find(key);
    if (cached != textureDescriptions.end()) return cached->second;
    unsigned width = 0;
    unsigned height = 0;
    signed char* reduced = nullptr;
    // From here the steps are those of a file on disk; the bytes are needed only during this call,
    // since the decoded pixels are a separate allocation.
    signed char* pixels = prepareDecoded(decodeImageInMemory(bytes, size), &width, &height, true, &reduced);
    if (!pixels) return TextureDescription();
    return enterMaterialTexture(key, pixels, reduced, width, height);
}

// Takes over both pixel arrays, which the lists own from now on. The callers have already checked
// that the key is new.
TextureDescription TextureManager::enterMaterialTexture(const std::string& path, signed char* pixels,
                                                        signed char* reduced, unsigned width, unsigned height) {
    int k = sizeClassOf(std::max(width, height));
    TextureDescription description;
    // The list's length before the append is the new entry's position, and the upload uses that
    // position as the layer. Entries must therefore never be removed or reordered. The third 512
    // texture gets index 2 in array 1, with a 2 x 2 reduced copy at the same position of its own
    // list.
    description.textureIndex = int(classTextures[k].size());
    description.width = int(width);
    description.height = int(height);
    description.textureArrayNo = k;
    TextureDescription reducedDescription = description;
    reducedDescription.width = int(width / reducedBlockSide);
    reducedDescription.height = int(height / reducedBlockSide);
    textureDescriptions[path] = description;
    classTextures[k].emplace_back(description, pixels);
    reducedTextures[k].emplace_back(reducedDescription, reduced);
    return description;
}

// GL holds the full-size texels from here on and the ray tracer reads the
// reduced copies, so the decoded images are let go once they are uploaded.
void TextureManager::openGlUpload() {
    // The layer counts become fixed in this call, so material textures have to be loaded before
    // it.
    glGenTextures(sizeClassCount, textureArrayNames);
    for (int k = 0; k < sizeClassCount; ++k) {
        openGlUpload(classTextures[k], textureArrayNames[k], classSide(k), k);
        for (ClassTexture& entry : classTextures[k]) {
            delete[] entry.second;
            // The entry stays with a null pointer: its description remains readable and the
            // destructor does not free the pixels twice.
            entry.second = nullptr;
        }
    }
}

// Each layer is covered with tiles of its image; images of the material
// textures are exactly size x size, so their layers are one tile.
void TextureManager::openGlUpload(const std::vector<ClassTexture>& list, GLuint textureName, int size, int unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D_ARRAY, textureName);
    // GL does not accept storage with zero layers, so an empty class still gets one.
    GLsizei layers = list.empty() ? 1 : GLsizei(list.size());
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, arrayMipLevels, GL_RGBA8, size, size, layers);
    for (std::size_t i = 0; i < list.size(); ++i) {
        int w = list[i].first.width;
        int h = list[i].first.height;
        // Skipping leaves the layer unfilled but keeps the numbering of the others.
        if (w <= 0 || h <= 0 || !list[i].second) continue;
        // A tile cut on the right or at the top reads the image's first columns and rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
        // With size 512 and an image 200 wide, tiles start at 0, 200 and 400, and the last is cut
        // to 112 columns. The row length set above lets GL step over the columns left out.
        for (int x = 0; x < size; x += w)
            for (int y = 0; y < size; y += h)
                glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, x, y, GLint(i), std::min(w, size - x),
                                std::min(h, size - y), 1, GL_RGBA, GL_UNSIGNED_BYTE, list[i].second);
        // Back to the default, as the 2D and cube uploads rely on rows being as long as the image
        // is wide.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The mipmaps made above are not sampled with this filter; they come into use once
    // switchFiltering picks a mipmap mode.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// Unit 3 stays active afterwards.
void TextureManager::bindTextures() {
    for (int k = 0; k < sizeClassCount; ++k) {
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrayNames[k]);
    }
}

// Each array is bound on its own unit while its filter changes, so every unit
// still holds its own size class afterwards, whatever unit was active; the
// active unit is left as it was.
void TextureManager::switchFiltering(int mode) {
    GLint filter = 0;
    // An unknown mode leaves the filters alone, yet the arrays are still bound to their units
    // below.
    bool known = minificationFilterOf(mode, &filter);
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    for (int k = 0; k < sizeClassCount; ++k) {
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrayNames[k]);
        if (known) glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, filter);
    }
    glActiveTexture(GLenum(activeUnit));
}

// ---------------------------------------------------------------------------
// Standalone textures

GLuint TextureManager::get2DTexture(const std::string& path) {
    auto cached = textureHandles.find(path);
    if (cached != textureHandles.end()) return cached->second;
    GLuint texture = load2dTexture(path);
    // A failure is stored too, so a missing file is read and reported once and then answers with
    // failedTexture.
    textureHandles[path] = texture;
    return texture;
}

// Creates a new texture on every call without looking in the cache; get2DTexture is the cached way
// in.
GLuint TextureManager::load2dTexture(const std::string& path) {
    unsigned width = 0;
    unsigned height = 0;
    // No size class and no reduced copy: the image keeps its own size unless a side exceeds 2048.
    signed char* pixels = readTextureFromDisk(path, &width, &height, false, nullptr);
    if (!pixels) {
        std::cerr << "TextureManager::load2dTexture: Failed to load image: " << path << std::endl;
        return failedTexture;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Uses whichever unit is active. The material arrays sit on a different target of that unit,
    // so their bindings are not disturbed.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    delete[] pixels;
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLuint TextureManager::getCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                                      const std::string& ny, const std::string& pz, const std::string& nz) {
    // The order of the faces is part of the key. reserveCubeTexture builds it the same way, which
    // is how a reserved name is found again here.
    const std::string key = px + nx + py + ny + pz + nz;
    auto cached = textureHandles.find(key);
    if (cached != textureHandles.end()) {
        // Fills a reserved cube map on its first real use; for one already filled it does nothing.
        loadReservedCubeTexture(cached->second);
        return cached->second;
    }
    GLuint texture = loadCubeTexture(px, nx, py, ny, pz, nz);
    textureHandles[key] = texture;
    return texture;
}

GLuint TextureManager::reserveCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                                          const std::string& ny, const std::string& pz, const std::string& nz) {
    const std::string key = px + nx + py + ny + pz + nz;
    auto cached = textureHandles.find(key);
    if (cached != textureHandles.end()) return cached->second;
    GLuint texture = 0;
    // This only hands out a name; image memory comes with the uploads in fillCubeTexture.
    glGenTextures(1, &texture);
    textureHandles[key] = texture;
    reservedCubeFaces[texture] = {px, nx, py, ny, pz, nz};
    return texture;
}

void TextureManager::loadReservedCubeTexture(GLuint texture) {
    auto reserved = reservedCubeFaces.find(texture);
    if (reserved == reservedCubeFaces.end()) return;
    // Copied because erasing the entry destroys the original strings. Erasing before the load
    // means the images are tried once: a second call finds nothing and returns.
    const std::array<std::string, 6> faces = reserved->second;
    reservedCubeFaces.erase(reserved);
    fillCubeTexture(texture, faces);
}

GLuint TextureManager::loadCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                                       const std::string& ny, const std::string& pz, const std::string& nz) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    return fillCubeTexture(texture, {px, nx, py, ny, pz, nz});
}

// A failed face leaves the partly filled cube map allocated and bound.
GLuint TextureManager::fillCubeTexture(GLuint texture, const std::array<std::string, 6>& faces) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // This filter needs a full mipmap chain, so the cube map cannot be sampled properly until
    // glGenerateMipmap has run at the end.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        unsigned width = 0;
        unsigned height = 0;
        signed char* pixels = readTextureFromDisk(faces[face], &width, &height, false, nullptr);
        if (!pixels) {
            std::cerr << "TextureManager::load2dTexture: Failed to load image: " << faces[face] << std::endl;
            return failedTexture;
        }
        // GL numbers the six face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, which is the
        // order of the array; face 3 is therefore the ny image.
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, GLsizei(width), GLsizei(height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        delete[] pixels;
    }
    // Has to follow the loop, since GL generates cube mipmaps only when all six base faces are
    // present and match in size and format.
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return texture;
}
