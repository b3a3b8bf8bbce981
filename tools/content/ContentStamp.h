#pragma once
#include <string>

#include "OutputDirectory.h"

// The stamp records which generator version wrote the content and every file it
// wrote with its size. It lives in a folder the generator owns (models/).
namespace ContentStamp {
extern const char* const relativePath;

// True when the stamp names `version` and every listed file exists with its size.
bool isCurrent(const std::filesystem::path& root, const std::string& version);
// Written last, after every content file is in place.
void write(OutputDirectory& output, const std::string& version);
}  // namespace ContentStamp
