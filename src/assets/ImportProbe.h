#pragma once
#include <string>

// The importer guards some of its own reads with assertions that abort the
// process, and a damaged file can reach them. Before a file is imported for
// real, a child process parses it once: if the child dies, the file is refused
// with a reason instead of taking the program down. Parse errors the importer
// reports normally are left to the real import, which reports them itself.
// Returns true when the parse ended normally; otherwise `reason` says how it ended.
bool importerSurvives(const std::string& path, std::string* reason);

// The importer's error text, followed by the file's path when the text does
// not hold it already (its parse errors seldom say which file they concern).
std::string importFailureNamingTheFile(const std::string& importerError, const std::string& path);
