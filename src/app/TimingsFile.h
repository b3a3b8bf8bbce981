#pragma once
#include <map>
#include <string>

// Writes the timing table as CSV: a header line "name,average_us,samples",
// then one line per timing in name order with its average in microseconds and
// the number of samples it holds. False when the file cannot be written.
bool writeTimingsFile(const std::string& path, const std::map<std::string, double>& averages,
                      const std::map<std::string, int>& counts);
