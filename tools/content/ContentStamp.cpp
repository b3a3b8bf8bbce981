/*
 * Saves the version and the size and path of each generated file as text, and later compares that
 * list with the disk.
 */
#include "ContentStamp.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace ContentStamp {
const char* const relativePath = "models/.content-stamp";

static const char* const header = "pyrelle-content";

bool isCurrent(const fs::path& root, const std::string& version) {
    std::ifstream in(root / relativePath);
    std::string word, stampVersion;
    if (!(in >> word >> stampVersion) || word != header || stampVersion != version) return false;
    std::uintmax_t size;
    std::string path;
    int count = 0;
    // Reading stops at whitespace, so a listed path must contain no spaces.
    while (in >> size >> path) {
        std::error_code error;
        if (fs::file_size(root / path, error) != size || error) return false;
        ++count;
    }
    // A stamp with a valid first line but no entries counts as out of date.
    return count > 0;
}

void write(OutputDirectory& output, const std::string& version) {
    std::ostringstream text;
    text << header << ' ' << version << '\n';
    for (const OutputDirectory::WrittenFile& file : output.writtenFiles())
        text << file.size << ' ' << file.relativePath << '\n';
    output.write(relativePath, text.str());
}
}  // namespace ContentStamp
