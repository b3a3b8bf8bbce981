#pragma once
// Runs a test in a temporary working directory whose "../data/models/" holds
// copies of the animation fixtures, so files are read by their plain names as
// the program reads its own.
#include <string>

class FixtureModelsDir {
public:
    FixtureModelsDir();
    ~FixtureModelsDir();
    FixtureModelsDir(const FixtureModelsDir&) = delete;
    FixtureModelsDir& operator=(const FixtureModelsDir&) = delete;

private:
    std::string rootDir;  // holds data/models and work
    std::string previousDir;
};
