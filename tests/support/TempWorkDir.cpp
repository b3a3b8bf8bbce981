#include "TempWorkDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdlib>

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
    fs::current_path(previousDir, ignored);
    fs::remove_all(rootDir, ignored);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
