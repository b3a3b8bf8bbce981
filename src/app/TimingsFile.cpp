/*
 * Writes one CSV row per average, taking its sample count from the other map, and folds each
 * outcome into one result.
 */
#include "app/TimingsFile.h"

#include <cstdio>

bool writeTimingsFile(const std::string& path, const std::map<std::string, double>& averages,
                      const std::map<std::string, int>& counts) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    bool written = std::fprintf(file, "name,average_us,samples\n") > 0;
    for (const auto& timing : averages) {
        auto count = counts.find(timing.first);
        written = std::fprintf(file, "%s,%.2f,%d\n", timing.first.c_str(), timing.second,
                               count == counts.end() ? 0 : count->second) > 0 &&
                  written;
    }
    // Buffered rows may reach the disk only here, so a full disk can first show as a failed close.
    return std::fclose(file) == 0 && written;
}
