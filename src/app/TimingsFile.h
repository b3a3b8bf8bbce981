#pragma once
#include <string>
#include <vector>

// One timing of the timing table: its running average in microseconds and the
// number of samples in it (at most 10).
struct TimingRow {
    std::string name;
    double averageUs;
    int samples;
};

// The timing table as CSV: a header line "name,average_us,samples", then one
// line per row, in the rows' order, with its average in microseconds and the
// number of samples it holds.
std::string timingsCsv(const std::vector<TimingRow>& rows);
// Writes timingsCsv whole or not at all (AtomicFileWriter). False, with the
// reason in `error` (when given) and the file as it was, when it cannot be
// written.
bool writeTimingsFile(const std::string& path, const std::vector<TimingRow>& rows, std::string* error = nullptr);
