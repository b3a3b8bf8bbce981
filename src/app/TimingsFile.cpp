#include "app/TimingsFile.h"

#include <cstdio>

#include "scene/AtomicFileWriter.h"

std::string timingsCsv(const std::map<std::string, double>& averages, const std::map<std::string, int>& counts) {
    std::string csv = "name,average_us,samples\n";
    for (const auto& timing : averages) {
        auto count = counts.find(timing.first);
        char numbers[64];
        std::snprintf(numbers, sizeof(numbers), ",%.2f,%d\n", timing.second,
                      count == counts.end() ? 0 : count->second);
        csv += timing.first + numbers;
    }
    return csv;
}

bool writeTimingsFile(const std::string& path, const std::map<std::string, double>& averages,
                      const std::map<std::string, int>& counts, std::string* error) {
    return writeFileAtomically(path, timingsCsv(averages, counts), error);
}
