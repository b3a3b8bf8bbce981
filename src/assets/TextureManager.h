#pragma once
#include <GL/glew.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "assets/TextureDescription.h"

struct FIBITMAP;

// Loads every image of the program. Material textures are squared to one of
// four size classes and become layers of one 2D array texture per class, each
// on its own fixed texture unit, so a material is two integers on the GPU and
// switching materials never rebinds textures. A reduced copy of each (one
// texel per 256 x 256 block) serves the ray tracer. Standalone 2D textures and
// cube maps keep their size and are cached by path, failures included.
class TextureManager {
public:
    static constexpr int sizeClassCount = 4;
    static constexpr GLuint failedTexture = 0xFFFFFFFFu;
    // One texture of a class list: its description and its RGBA pixels, bottom row first.
    using ClassTexture = std::pair<TextureDescription, signed char*>;

    static TextureManager* instance();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // Material textures: collected now, uploaded together by openGlUpload().
    TextureDescription loadTexture(std::string path);
    // The same for an image file's bytes held elsewhere (a texture inside a
    // model file), cached under `key`. Nothing is printed on failure.
    TextureDescription loadTextureFromMemory(const std::string& key, const unsigned char* bytes, std::size_t size);
    void openGlUpload();
    void openGlUpload(const std::vector<ClassTexture>& list, GLuint textureName, int size, int unit);
    void bindTextures();
    void switchFiltering(int mode);

    // Standalone textures, created in GL at once; 0xFFFFFFFF on failure.
    GLuint get2DTexture(const std::string& path);
    GLuint load2dTexture(const std::string& path);
    GLuint getCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                          const std::string& ny, const std::string& pz, const std::string& nz);
    GLuint loadCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                           const std::string& ny, const std::string& pz, const std::string& nz);
    // A cube map that may never be shown: its name now, in the order names are
    // given out, and its images on the first getCubeTexture of the same faces
    // or loadReservedCubeTexture of the name. Decoded and mipmapped it holds
    // 32 MB at 1024 x 1024, so a sky nobody switches to costs nothing.
    GLuint reserveCubeTexture(const std::string& px, const std::string& nx, const std::string& py,
                              const std::string& ny, const std::string& pz, const std::string& nz);
    void loadReservedCubeTexture(GLuint texture);

    // Decodes an image into RGBA bytes (array new, owned by the caller), or null.
    signed char* readTextureFromDisk(std::string path, unsigned* width, unsigned* height, bool toSizeClass,
                                     signed char** reduced) const;

    // Side in texels of size class `sizeClass`, and the class of an image side.
    static int classSide(int sizeClass) { return 256 << sizeClass; }
    static int sizeClassOf(unsigned side);

    std::map<std::string, TextureDescription> textureDescriptions;
    std::vector<ClassTexture> classTextures[sizeClassCount];
    std::vector<ClassTexture> reducedTextures[sizeClassCount];
    std::map<std::string, GLuint> textureHandles;
    GLuint textureArrayNames[sizeClassCount] = {0, 0, 0, 0};

private:
    // The steps after decoding: 32 bits, the size limit, the size class, the reduced copy, RGBA bytes.
    static signed char* prepareDecoded(FIBITMAP* bitmap, unsigned* width, unsigned* height, bool toSizeClass,
                                       signed char** reduced);
    TextureDescription enterMaterialTexture(const std::string& key, signed char* pixels, signed char* reduced,
                                            unsigned width, unsigned height);

    TextureManager() = default;
    GLuint fillCubeTexture(GLuint texture, const std::array<std::string, 6>& faces);

    std::map<GLuint, std::array<std::string, 6>> reservedCubeFaces;  // reserved names without images yet
};
