/*
 * Builds a temporary tree, copies the fixtures named anim_* into its data/models and makes its
 * work directory current. The destructor restores the previous directory before deleting the tree.
 * The current directory belongs to the whole process, so instances must end in reverse order of
 * creation.
 */
#include "FixtureModelsDir.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

FixtureModelsDir::FixtureModelsDir() {
    previousDir = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "pyrelle-anim-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "mkdtemp failed";
    rootDir = made ? made : pattern;
    const fs::path models = fs::path(rootDir) / "data" / "models";
    fs::create_directories(models);
    for (const fs::directory_entry& entry : fs::directory_iterator(PYRELLE_FIXTURES_DIR))
        if (entry.path().filename().string().rfind("anim_", 0) == 0)
            fs::copy_file(entry.path(), models / entry.path().filename());
    fs::create_directory(fs::path(rootDir) / "work");
    fs::current_path(fs::path(rootDir) / "work");
}

FixtureModelsDir::~FixtureModelsDir() {
    // With an error_code these calls report failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ignored;
    fs::current_path(previousDir, ignored);
    fs::remove_all(rootDir, ignored);
}
