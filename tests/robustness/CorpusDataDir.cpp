/*
 * Builds a throwaway data directory whose files can be damaged while the demo data stays as it is.
 * Most entries are symbolic links to the demo data, and the ones to be damaged are real copies.
 * The constructor moves the process into a work folder beside the data, and the destructor moves
 * it back and deletes the tree. Hierarchy caches can be carried between that work folder and a
 * shared folder under the previous directory.
 */
#include "CorpusDataDir.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "MalformedInputs.h"
#include "support/TempWorkDir.h"

namespace fs = std::filesystem;

CorpusDataDir::CorpusDataDir() {
    previousDir = fs::current_path().string();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "pyrelle-corpus-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "mkdtemp failed";
    rootDir = made ? made : pattern;
    const fs::path data = fs::path(rootDir) / "data";
    const fs::path demo = PYRELLE_DATA_DIR;
    fs::create_directories(data / "models");
    fs::create_directories(data / "sounds");
    fs::create_directories(fs::path(rootDir) / "work");
    for (const char* linked : {"shader", "textures", "default-poses"})
        fs::create_directory_symlink(demo / linked, data / linked);
    // The models directory: links to everything, copies of what the corpus damages.
    for (const fs::directory_entry& entry : fs::directory_iterator(demo / "models"))
        fs::create_symlink(entry.path(), data / "models" / entry.path().filename());
    for (const char* copied : {"models/MatSztuczka01", "models/light1Anim.dae", "models/cameraAnimTest.dae",
                               "models/sztuczka", "sounds/Ondravelle.mp3"}) {
        // Removes the link itself, not its target; otherwise the copy would meet the demo's own
        // file through it.
        fs::remove(data / copied);
        fs::copy(demo / copied, data / copied, fs::copy_options::recursive);
    }
    fs::current_path(fs::path(rootDir) / "work");
}

CorpusDataDir::~CorpusDataDir() {
    // With an error code these calls report failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::current_path(previousDir, ignored);
    fs::remove_all(rootDir, ignored);
}

void CorpusDataDir::damage(const std::string& pathInData, const std::string& bytes) const {
    corpus::writeFile(rootDir + "/data/" + pathInData, bytes);
}

void CorpusDataDir::restore(const std::string& pathInData) const {
    damage(pathInData, corpus::demoFile(pathInData));
}

void CorpusDataDir::copyDirectory(const std::string& pathInData) const {
    const fs::path target = fs::path(rootDir) / "data" / pathInData;
    // Works while the target is still a link, since remove throws on a directory that has
    // contents.
    fs::remove(target);
    fs::copy(fs::path(PYRELLE_DATA_DIR) / pathInData, target, fs::copy_options::recursive);
}

void CorpusDataDir::takeSharedHierarchyCaches() const {
    copyHierarchyCaches((fs::path(previousDir) / sharedCacheFolder).string(), rootDir + "/work");
}

void CorpusDataDir::shareHierarchyCaches() const {
    copyHierarchyCaches(rootDir + "/work", (fs::path(previousDir) / sharedCacheFolder).string());
}
