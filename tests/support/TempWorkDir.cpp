/*
 * Gives a test a temporary working directory and moves hierarchy cache files in and out of it. The
 * constructor remembers the current directory, builds the tree and enters it; the destructor goes
 * back and deletes it. The current directory belongs to the whole process, so nested objects must
 * be destroyed in reverse order of creation.
 */
#include "TempWorkDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir() {
    previousDir = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "pyrelle-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    rootDir = made;
    fs::create_directory_symlink(PYRELLE_DATA_DIR, fs::path(rootDir) / "data");
    workDir = (fs::path(rootDir) / "work").string();
    fs::create_directory(workDir);
    fs::current_path(workDir);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ignored;
    // Leave the tree before deleting it; remove_all deletes the link to data/ without following
    // it. The error code keeps a failure here from throwing out of the destructor.
    fs::current_path(previousDir, ignored);
    fs::remove_all(rootDir, ignored);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each lands under a temporary name first, so a process reading `to` never sees
// half a file; the program checks every cache file it loads, so a stale one is
// only rebuilt.
void copyHierarchyCaches(const std::string& fromDir, const std::string& toDir) {
    const fs::path from = fromDir, to = toDir;
    std::error_code ignored;
    fs::create_directories(to, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ignored)) {
        if (entry.path().extension() != ".dat" || fs::exists(to / entry.path().filename())) continue;
        // The process id keeps two copying processes apart, and the name then ends in something
        // like .dat.4711, which the extension test above passes over.
        const fs::path partial = to / (entry.path().filename().string() + "." + std::to_string(getpid()));
        if (fs::copy_file(entry.path(), partial, ignored))
            fs::rename(partial, to / entry.path().filename(), ignored);
    }
}

const char* const sharedCacheFolder = "test-bvh-cache";

void TempWorkDir::takeSharedHierarchyCaches() const {
    copyHierarchyCaches((fs::path(previousDir) / sharedCacheFolder).string(), workDir);
}

void TempWorkDir::shareHierarchyCaches() const {
    copyHierarchyCaches(workDir, (fs::path(previousDir) / sharedCacheFolder).string());
}
