/*
 * Probes a path by opening the file and closing it again.
 */
#include "scene/Util.h"

#include <cstdio>

bool fileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}
