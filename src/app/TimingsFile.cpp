/*
 * Formats the timing rows as CSV text in memory and passes the finished text to the atomic writer;
 * a row {"shadow", 12.5, 10} becomes "shadow,12.50,10".
 */
#include "app/TimingsFile.h"

#include <cstdio>

#include "scene/AtomicFileWriter.h"

std::string timingsCsv(const std::vector<TimingRow>& rows) {
    std::string csv = "name,average_us,samples\n";
    for (const TimingRow& row : rows) {
        char numbers[64];
        std::snprintf(numbers, sizeof(numbers), ",%.2f,%d\n", row.averageUs, row.samples);
        csv += row.name + numbers;
    }
    return csv;
}

bool writeTimingsFile(const std::string& path, const std::vector<TimingRow>& rows, std::string* error) {
    return writeFileAtomically(path, timingsCsv(rows), error);
}
