#pragma once
#include <map>
#include <string>

// The timing table as CSV: a header line "name,average_us,samples", then one
// line per timing in name order with its average in microseconds and the
// number of samples it holds.
std::string timingsCsv(const std::map<std::string, double>& averages, const std::map<std::string, int>& counts);
// Writes timingsCsv whole or not at all (AtomicFileWriter). False, with the
// reason in `error` (when given) and the file as it was, when it cannot be
// written.
bool writeTimingsFile(const std::string& path, const std::map<std::string, double>& averages,
                      const std::map<std::string, int>& counts, std::string* error = nullptr);
