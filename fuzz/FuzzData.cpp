/*
 * Gives a fuzzing process its own directory tree, writes each input to a file and quiets standard
 * output; the set-up happens once, however many inputs follow.
 */
#include "FuzzData.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace fuzzing {

void enterWorkDir() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    const fs::path root = fs::temp_directory_path() / ("pyrelle-fuzz-" + std::to_string(getpid()));
    fs::create_directories(root / "data" / "models");
    fs::create_directories(root / "work");
    // Given an error code, the iterator comes out empty for an unreadable directory instead of
    // throwing.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(PYRELLE_DATA_DIR) / "models", ignored))
        fs::create_symlink(entry.path(), root / "data" / "models" / entry.path().filename(), ignored);
    fs::current_path(root / "work");
    // The directory goes when the fuzzer ends normally; a crash leaves it for a look.
    static const fs::path made = root;
    // Being static, made needs no capture, which atexit could not take; built before the
    // registration, it outlives the handler.
    std::atexit([] {
        std::error_code ignore;
        fs::remove_all(made, ignore);
    });
}

void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    // The temporary stream closes as the statement ends, so a reader opening the path next finds
    // all the bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void silence() {
    static bool silenced = false;
    if (silenced) return;
    silenced = true;
    if (!std::freopen("/dev/null", "w", stdout)) return;
    // Standard error stays: the fuzzer reports there.
}

}  // namespace fuzzing
