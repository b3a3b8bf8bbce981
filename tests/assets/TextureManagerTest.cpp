/*
 * Follows images from disk to GL: decoding with a limit on the size, resampling into one of the
 * size classes, and upload of each class as one array texture, besides the separately cached 2D
 * and cube textures. The tests share one TextureManager instance whose lists may already hold
 * images from an earlier test, so they compare counts before and after a load instead of expecting
 * fixed ones. Array images have to be loaded before openGlUpload(), which releases their decoded
 * pixels; the GL tests then read texels back. The pictures are generated in temporary folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/TempWorkDir.h"
#include "support/GlContext.h"
#include "TextureTestImages.h"
#include "assets/TextureManager.h"

namespace {

// Four different values, so swapped channels show, and an alpha below 255, so a lost alpha shows
// too.
const Rgba knownColour{200, 100, 50, 180};

// Number of layers in class k, which is also the index the next image loaded into it receives.
std::size_t classSize(int k) { return TextureManager::instance()->classTextures[k].size(); }

bool sameDescription(const TextureDescription& a, const TextureDescription& b) {
    return a.textureIndex == b.textureIndex && a.width == b.width && a.height == b.height &&
           a.textureArrayNo == b.textureArrayNo;
}

// Texels of one layer of a 2D array texture, read back from GL.
std::vector<Rgba> readArrayLayer(GLuint texture, int side, int layer) {
    // The array stays bound to the active unit afterwards.
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    GLint layers = 0;
    // GL returns every layer of the level at once, so the buffer needs room for all of them. The
    // side passed in must be the true one, since GL writes by the texture's size and not by the
    // buffer's.
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &layers);
    std::vector<Rgba> all(std::size_t(side) * side * std::size_t(layers));
    // Rows must follow each other without padding, because the offset below counts texels only.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    // Layers lie one after another: with side 256, layer 2 begins at texel 256 * 256 * 2 = 131072.
    auto first = all.begin() + std::ptrdiff_t(side) * side * layer;
    return std::vector<Rgba>(first, first + std::ptrdiff_t(side) * side);
}

// The bytes are widened to int before subtracting, so a difference may be negative and does not
// wrap around.
bool near(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

}  // namespace

// ---------------------------------------------------------------------------
// Size classes and reduced copies (decoding only, no GL needed)

TEST(TextureManagerTest, MaterialTexturesGoToTheSizeClassOfTheirLargerSide) {
    struct Case {
        unsigned width, height;
        int sizeClass, side, reducedSide;
    };
    // The larger side picks the smallest class that holds it: 256 still fits class 0, 257 already
    // needs 512, and 10 x 600 goes by its height. 4096 exceeds every class and ends in the
    // largest. The reduced side is the class side divided by 256.
    const Case cases[] = {
        {300, 200, 1, 512, 2}, {256, 256, 0, 256, 1},    {257, 10, 1, 512, 2},
        {10, 600, 2, 1024, 4}, {4096, 1024, 3, 2048, 8}, {1025, 1025, 3, 2048, 8},
    };
    TempWorkDir dir;
    TextureManager* manager = TextureManager::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string path =
            dir.path() + "/class_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        ASSERT_TRUE(writeUniformImage(path, c.width, c.height, knownColour));
        // Taken before the load: the new image must be appended at exactly this index.
        std::size_t layer = classSize(c.sizeClass);

        TextureDescription d = manager->loadTexture(path);

        // Width and height are both the class side, whatever the shape of the picture, because all
        // layers of an array share one size.
        EXPECT_TRUE(sameDescription(d, TextureDescription{int(layer), c.side, c.side, c.sizeClass}));
        ASSERT_EQ(classSize(c.sizeClass), layer + 1);
        EXPECT_TRUE(sameDescription(manager->classTextures[c.sizeClass].back().first, d));
        const TextureManager::ClassTexture& reduced = manager->reducedTextures[c.sizeClass].back();
        EXPECT_TRUE(sameDescription(reduced.first,
                                    TextureDescription{int(layer), c.reducedSide, c.reducedSide, c.sizeClass}));
        // A uniform image stays uniform through every resampling step.
        EXPECT_TRUE(near(texelAt(reduced.second, unsigned(c.reducedSide), 0, 0), knownColour, 1));
        // The last texel shows that the picture was stretched over the whole square; one copied
        // into a corner would leave it unset.
        const signed char* pixels = manager->classTextures[c.sizeClass].back().second;
        EXPECT_TRUE(
            near(texelAt(pixels, unsigned(c.side), unsigned(c.side) - 1, unsigned(c.side) - 1), knownColour, 1));
    }
}

TEST(TextureManagerTest, ImagesAboveTheLimitKeepTheirShapeAtTwoThousandFortyEight) {
    struct Case {
        unsigned width, height, limitedWidth, limitedHeight;
    };
    // Both sides shrink by the same factor and fractions are cut off: 1000 * 2048 / 3000 = 682.67
    // becomes 682. An image of exactly 2048 is left alone.
    const Case cases[] = {{4096, 1024, 2048, 512}, {1000, 3000, 682, 2048}, {2048, 2048, 2048, 2048}};
    TempWorkDir dir;
    for (const Case& c : cases) {
        // Each case overwrites the same file and still expects its own size, so this call has to
        // decode the file anew and not answer from a cache by path.
        std::string path = dir.path() + "/limit.png";
        ASSERT_TRUE(writeUniformImage(path, c.width, c.height, knownColour));
        unsigned width = 0, height = 0;
        signed char* pixels =
            TextureManager::instance()->readTextureFromDisk(path, &width, &height, false, nullptr);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.limitedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.limitedHeight) << c.width << " x " << c.height;
        // The caller owns the decoded pixels and must release them with the array form of delete.
        delete[] pixels;
    }
}

TEST(TextureManagerTest, DecodedPixelsAreRedGreenBlueAlphaBottomRowFirst) {
    TempWorkDir dir;
    const Rgba bottom{10, 20, 30, 40};
    const Rgba top{250, 240, 230, 220};
    std::string path = dir.path() + "/rows.tga";
    // No resampling takes place in this read, so the colours must match exactly.
    ASSERT_TRUE(writeTestImage(path, 4, 2, [&](unsigned, unsigned y) { return y == 0 ? bottom : top; }));
    unsigned width = 0, height = 0;
    signed char* pixels = TextureManager::instance()->readTextureFromDisk(path, &width, &height, false, nullptr);
    ASSERT_NE(pixels, nullptr);
    // The size must be right before texelAt() is used, which computes its offsets from a width of
    // 4.
    ASSERT_EQ(width, 4u);
    ASSERT_EQ(height, 2u);
    // These two texels are neighbours in memory, at bytes 12 and 16: the end of the bottom row and
    // the start of the top one. A flipped image or a wrong row length would mix them up.
    EXPECT_EQ(texelAt(pixels, 4, 3, 0), bottom);
    EXPECT_EQ(texelAt(pixels, 4, 0, 1), top);
    delete[] pixels;
}

TEST(TextureManagerTest, ReloadingAPathReturnsItsDescriptionWithoutANewLayer) {
    TempWorkDir dir;
    std::string path = dir.path() + "/twice.png";
    ASSERT_TRUE(writeUniformImage(path, 64, 64, knownColour));
    TextureDescription first = TextureManager::instance()->loadTexture(path);
    // Counted after the first load, so any change from here on comes from the second.
    std::size_t layers = classSize(0);
    std::size_t reduced = TextureManager::instance()->reducedTextures[0].size();

    TextureDescription second = TextureManager::instance()->loadTexture(path);

    EXPECT_TRUE(sameDescription(first, second));
    EXPECT_EQ(classSize(0), layers);
    EXPECT_EQ(TextureManager::instance()->reducedTextures[0].size(), reduced);
}

TEST(TextureManagerTest, AnUnreadableMaterialTextureIsReportedOnEveryRequestAndYieldsZero) {
    TempWorkDir dir;
    const std::string missing = dir.path() + "/missing.png";
    const std::string notAnImage = dir.path() + "/notAnImage.png";
    { std::ofstream(notAnImage) << "plain text"; }
    for (const std::string& path : {missing, notAnImage}) {
        std::size_t layers = classSize(0);
        // Asked twice, because a failure here is not remembered: the second request tries again
        // and prints the same line. get2DTexture() differs and reports a missing file once.
        for (int request = 0; request < 2; ++request) {
            // A capture for each request, so the exact comparison also proves that the line is
            // printed once per request.
            testing::internal::CaptureStderr();
            TextureDescription d = TextureManager::instance()->loadTexture(path);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "TextureManager::loadTexture(): failed to load texture from " + path + "\n");
            EXPECT_TRUE(sameDescription(d, TextureDescription{}));
        }
        // A failed load must leave neither a layer nor an entry for its path, or a later request
        // would be answered from the cache.
        EXPECT_EQ(classSize(0), layers);
        EXPECT_EQ(TextureManager::instance()->textureDescriptions.count(path), 0u);
    }
}

// ---------------------------------------------------------------------------
// GL upload of the class arrays

class TextureManagerGlTest : public GlTest {};

TEST_F(TextureManagerGlTest, AKnownPixelSurvivesDecodingResamplingAndUpload) {
    TempWorkDir dir;
    std::string resampledPath = dir.path() + "/known_300x200.png";
    std::string exactPath = dir.path() + "/known_256.png";
    const Rgba bottom{10, 20, 30, 40};
    // 300 x 200 has to be stretched into class 1, while the 256 x 256 picture fits class 0 as it
    // is. One goes through resampling, the other does not.
    ASSERT_TRUE(writeUniformImage(resampledPath, 300, 200, knownColour));
    ASSERT_TRUE(
        writeTestImage(exactPath, 256, 256, [&](unsigned, unsigned y) { return y < 128 ? bottom : knownColour; }));
    TextureManager* manager = TextureManager::instance();
    TextureDescription resampled = manager->loadTexture(resampledPath);
    TextureDescription exact = manager->loadTexture(exactPath);

    manager->openGlUpload();

    // The index from the description is used as the layer, the same link the renderer's materials
    // depend on.
    std::vector<Rgba> layer = readArrayLayer(manager->textureArrayNames[1], 512, resampled.textureIndex);
    EXPECT_TRUE(near(layer[0], knownColour, 1)) << layer[0];
    // 511 * 512 + 511 is the last texel of the layer, in the corner opposite to texel 0.
    EXPECT_TRUE(near(layer[511 * 512 + 511], knownColour, 1)) << layer[511 * 512 + 511];
    layer = readArrayLayer(manager->textureArrayNames[0], 256, exact.textureIndex);
    // Exact here, where the resampled picture was allowed a difference of 1.
    EXPECT_EQ(layer[0], bottom);  // texel row 0 is the bottom of the picture
    EXPECT_EQ(layer[255 * 256 + 7], knownColour);

    // GL holds the texels now: the decoded images are gone, the reduced copies stay.
    for (int k = 0; k < TextureManager::sizeClassCount; ++k) {
        for (const auto& entry : manager->classTextures[k]) EXPECT_EQ(entry.second, nullptr) << "class " << k;
        for (const auto& entry : manager->reducedTextures[k]) EXPECT_NE(entry.second, nullptr) << "class " << k;
    }
}

TEST_F(TextureManagerGlTest, ArraysHaveEightLevelsAndAnEmptyClassStillHasOneLayer) {
    TextureManager* manager = TextureManager::instance();
    manager->openGlUpload();
    for (int k = 0; k < TextureManager::sizeClassCount; ++k) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, manager->textureArrayNames[k]);
        GLint levels = 0, side = 0, layers = 0;
        // Counts the levels fixed when immutable storage was allocated. Eight levels take class 0
        // from 256 down to 2 and class 3 from 2048 down to 16.
        glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &side);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &layers);
        EXPECT_EQ(levels, 8) << "class " << k;
        EXPECT_EQ(side, 256 << k);
        // GL cannot allocate an array of zero layers, so an empty class is expected to get one.
        EXPECT_EQ(std::size_t(layers), std::max<std::size_t>(manager->classTextures[k].size(), 1));
    }
}

TEST_F(TextureManagerGlTest, ASmallerImageIsTiledOverItsWholeLayer) {
    // 100 x 60 does not divide 256: the last column and row of tiles are cut.
    const unsigned w = 100, h = 60;
    // Each texel carries its own coordinates in red and green, so a texel read back tells which
    // source texel it came from. Both sides are below 128 and fit a signed char.
    std::vector<signed char> image(w * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            signed char* p = &image[(y * w + x) * 4];
            p[0] = static_cast<signed char>(x);
            p[1] = static_cast<signed char>(y);
            p[2] = 7;
            p[3] = static_cast<signed char>(255);
        }
    // The entry points into the vector's buffer, which stays with the test, so this overload must
    // not release it.
    std::vector<TextureManager::ClassTexture> list = {{TextureDescription{0, int(w), int(h), 0}, image.data()}};
    GLuint texture = 0;
    glGenTextures(1, &texture);

    // Uploads the given list into the test's own texture, leaving the manager's lists and arrays
    // out of it.
    TextureManager::instance()->openGlUpload(list, texture, 256, 0);

    std::vector<Rgba> layer = readArrayLayer(texture, 256, 0);
    // 59 | 60 and 99 | 100 lie on either side of the first seams, 255 in the tiles that are cut.
    // Texel (250, 199), for example, must hold (50, 19).
    for (unsigned y : {0u, 59u, 60u, 199u, 255u})
        for (unsigned x : {0u, 99u, 100u, 250u, 255u})
            EXPECT_EQ(layer[y * 256 + x], (Rgba{std::uint8_t(x % w), std::uint8_t(y % h), 7, 255}))
                << "texel " << x << ", " << y;
    glDeleteTextures(1, &texture);
}

TEST_F(TextureManagerGlTest, BindingAndFilteringWorkOnAllFourArrays) {
    TextureManager* manager = TextureManager::instance();
    manager->openGlUpload();
    manager->bindTextures();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Binding goes through units 0 to 3 and leaves the last one active.
    EXPECT_EQ(active, GL_TEXTURE3);
    for (int k = 0; k < TextureManager::sizeClassCount; ++k) {
        glActiveTexture(GLenum(GL_TEXTURE0 + k));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
        EXPECT_EQ(GLuint(bound), manager->textureArrayNames[k]) << "unit " << k;
    }

    struct Case {
        int mode;
        GLint expected;
    };
    // Mode 7 is unknown and leaves the filter of mode 3 in place.
    const Case cases[] = {{0, GL_NEAREST},
                          {5, GL_LINEAR_MIPMAP_LINEAR},
                          {3, GL_NEAREST_MIPMAP_LINEAR},
                          {7, GL_NEAREST_MIPMAP_LINEAR}};
    // The order of the cases matters: mode 7 expects the filter that mode 3 set in the pass just
    // before it.
    for (const Case& c : cases) {
        // Another unit is active at a switch at run time (the sky's cube map is on unit 0).
        glActiveTexture(GL_TEXTURE0);
        manager->switchFiltering(c.mode);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE0) << "the active unit is left as it was";
        // This loop moves the active unit itself, so it has to come after the check above, and
        // each pass sets unit 0 again.
        for (int k = 0; k < TextureManager::sizeClassCount; ++k) {
            glActiveTexture(GLenum(GL_TEXTURE0 + k));
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &bound);
            // Had the switch bound all arrays on the active unit, unit 0 would now hold another
            // class.
            EXPECT_EQ(GLuint(bound), manager->textureArrayNames[k]) << "unit " << k << " keeps its own size class";
            GLint filter = 0;
            glGetTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, &filter);
            EXPECT_EQ(filter, c.expected) << "mode " << c.mode << ", class " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Standalone textures

TEST_F(TextureManagerGlTest, A2DTextureIsLoadedOnceAtItsOwnSize) {
    TempWorkDir dir;
    std::string path = dir.path() + "/sprite.png";
    ASSERT_TRUE(writeUniformImage(path, 30, 20, knownColour));
    GLuint texture = TextureManager::instance()->get2DTexture(path);
    ASSERT_NE(texture, TextureManager::failedTexture);
    // The second call must return the same GL name, so the file was not uploaded again.
    EXPECT_EQ(TextureManager::instance()->get2DTexture(path), texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // The size of the file itself, not of a size class: standalone textures are not resampled, so
    // the colour below must match exactly.
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    Rgba texel{};
    // A row takes 30 * 4 = 120 bytes, a multiple of GL's default pack alignment of 4, so no
    // padding is written past these 600 texels.
    std::vector<Rgba> texels(30 * 20);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    texel = texels[0];
    EXPECT_EQ(texel, knownColour);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(TextureManagerGlTest, AMissing2DTextureIsReportedOnceAndFailsOnEveryCall) {
    TempWorkDir dir;
    std::string path = dir.path() + "/no_such_sprite.tga";
    testing::internal::CaptureStderr();
    GLuint first = TextureManager::instance()->get2DTexture(path);
    GLuint second = TextureManager::instance()->get2DTexture(path);
    // The capture spans both calls, yet one line is expected: the failure is cached and the second
    // call does not try the file again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TextureManager::load2dTexture: Failed to load image: " + path + "\n");
    // Written as a number and not as failedTexture, so a change of that constant's value would
    // show here.
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(second, 0xFFFFFFFFu);
}

TEST_F(TextureManagerGlTest, CubeMapsAreCachedByTheirFacePathsInOrder) {
    TempWorkDir dir;
    std::vector<std::string> faces;
    for (int i = 0; i < 6; ++i) {
        faces.push_back(dir.path() + "/face" + std::to_string(i) + ".png");
        // The red value 40 * i marks each face, so a texel tells which file it came from.
        ASSERT_TRUE(writeUniformImage(faces.back(), 8, 8, Rgba{std::uint8_t(40 * i), 0, 0, 255}));
    }
    TextureManager* manager = TextureManager::instance();
    GLuint cube = manager->getCubeTexture(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    ASSERT_NE(cube, TextureManager::failedTexture);
    EXPECT_EQ(manager->getCubeTexture(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]), cube);
    // The same six files with two of them exchanged make a different cube, so the cache must not
    // treat the paths as an unordered set.
    GLuint swapped = manager->getCubeTexture(faces[1], faces[0], faces[2], faces[3], faces[4], faces[5]);
    EXPECT_NE(swapped, cube);
    EXPECT_NE(swapped, TextureManager::failedTexture);

    // Face k holds argument k: -X is the second argument.
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    std::vector<Rgba> texels(64);
    // Cube maps are read one face at a time, through the face's own target. Red 40 belongs to
    // faces[1].
    glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], (Rgba{40, 0, 0, 255}));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

TEST_F(TextureManagerGlTest, ACubeMapWithAMissingFaceFailsAtThatFaceAndIsCached) {
    TempWorkDir dir;
    std::vector<std::string> faces;
    for (int i = 0; i < 6; ++i) faces.push_back(dir.path() + "/side" + std::to_string(i) + ".png");
    // Face 2 is the only file not written, so it is the one the message has to name.
    for (int i : {0, 1, 3, 4, 5}) ASSERT_TRUE(writeUniformImage(faces[std::size_t(i)], 4, 4, knownColour));
    testing::internal::CaptureStderr();
    GLuint first =
        TextureManager::instance()->getCubeTexture(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    GLuint second =
        TextureManager::instance()->getCubeTexture(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    // One line for two calls: the second must take the failure from the cache without opening any
    // face again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TextureManager::load2dTexture: Failed to load image: " + faces[2] + "\n");
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(second, 0xFFFFFFFFu);
}
