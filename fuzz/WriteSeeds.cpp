// Writes the seed inputs of every fuzz target: the demo files themselves and
// the corpus test's damaged copies of them, one directory per target.
// Usage: fuzz_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/robustness/MalformedInputs.h"

namespace fs = std::filesystem;

namespace {

void writeSeeds(const fs::path& dir, const std::string& original, const std::vector<corpus::Input>& inputs) {
    fs::create_directories(dir);
    corpus::writeFile((dir / "original").string(), original);
    int n = 0;
    for (const corpus::Input& input : inputs)
        corpus::writeFile((dir / ("damaged-" + std::to_string(n++))).string(), input.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    writeSeeds(dir / "MaterialFile", corpus::demoFile("models/MatSztuczka01"), corpus::materialFiles());
    writeSeeds(dir / "PoseFile", corpus::demoFile("default-poses/light0PoseFile.tmp"), corpus::poseFiles());
    writeSeeds(dir / "AnimationFile", corpus::demoFile("models/light1Anim.dae"), corpus::animationFiles());
    writeSeeds(dir / "ModelFile", corpus::demoFile("models/sztuczka/sztuczka.obj"), corpus::modelFiles());
    writeSeeds(dir / "Image", corpus::demoFile("models/sztuczka/crate.tga"), corpus::imageFiles());
    // The cache target's seeds: a well-formed file of the fuzzer's own soup is
    // written by its first run; these give the layout and the lying lengths.
    const std::string smallCache =
        corpus::cacheFile(0, std::string(64, '\0'), std::string(64, '\0'), std::string(16, '\0'));
    writeSeeds(dir / "CacheFile", smallCache, corpus::cacheFiles(smallCache));
    return 0;
}
