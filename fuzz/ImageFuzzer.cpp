// Images through the texture loader: material textures and the own-size path.
#include "FuzzData.h"
#include "assets/TextureManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::enterWorkDir();
    fuzzing::silence();
    fuzzing::writeInput("fuzzImage.tga", data, size);
    TextureManager* manager = TextureManager::instance();
    unsigned width = 0, height = 0;
    signed char* reduced = nullptr;
    signed char* pixels = manager->readTextureFromDisk("fuzzImage.tga", &width, &height, true, &reduced);
    // Pixels that come back must have both sides within 1 to 2048; a null result is a refusal and
    // passes.
    if (pixels && (width == 0 || height == 0 || width > 2048 || height > 2048)) __builtin_trap();
    delete[] pixels;
    // Both buffers belong to the caller. Deleting null does nothing, so a refused image needs no
    // branch here.
    delete[] reduced;
    pixels = manager->readTextureFromDisk("fuzzImage.tga", &width, &height, false, nullptr);
    delete[] pixels;
    return 0;
}
