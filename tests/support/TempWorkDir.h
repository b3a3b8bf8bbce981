#pragma once
// Runs a test inside its own temporary working directory whose parent holds a
// link to the repository's data/, so "../data/" resolves and files the code
// writes (pose files, BVH caches) never land in the source tree.
#include <string>

class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::string& path() const { return workDir; }

    // Every test that starts the whole program builds the same scene
    // hierarchies; a folder in the directory the test started in (the build
    // directory under ctest) shares their cache files between test processes.
    void takeSharedHierarchyCaches() const;
    void shareHierarchyCaches() const;

private:
    std::string rootDir;  // holds "data" (a link) and "work"
    std::string workDir;  // the current directory while this object lives
    std::string previousDir;
};

// The folder, in the directory a test process starts in, where the program
// tests share the scene's hierarchy cache files.
extern const char* const sharedCacheFolder;
// Copies the hierarchy cache files ("<hash>.dat") of one folder into another.
void copyHierarchyCaches(const std::string& fromDir, const std::string& toDir);

// Reads a whole file; empty when it cannot be opened.
std::string readWholeFile(const std::string& path);
