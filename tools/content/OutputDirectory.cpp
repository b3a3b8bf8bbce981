/*
 * Writes each file under a temporary name beside its target, then renames it and records its path
 * and size. The mutex guards only the counter and the record, so threads can do their disk work in
 * parallel.
 */
#include "OutputDirectory.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

OutputDirectory::OutputDirectory(fs::path root) : rootPath(std::move(root)) {}

fs::path OutputDirectory::temporaryNameFor(const fs::path& target) {
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mutex);
        number = temporaryCounter++;
    }
    // Unique per process and per write; the pid keeps concurrent generators apart.
    std::string name =
        "." + target.filename().string() + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(number);
    // Same folder as the target, because a rename cannot cross file systems.
    return target.parent_path() / name;
}

void OutputDirectory::write(const std::string& relativePath, const std::string& bytes) {
    fs::path target = rootPath / relativePath;
    fs::create_directories(target.parent_path());
    fs::path temporary = temporaryNameFor(target);

    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + temporary.string());
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so the file is closed even after a short write; its result
    // counts because buffered bytes may fail only here.
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot rename into " + target.string() + ": " + error.message());
    }

    // Reached only after a successful rename; writing one path twice records it twice.
    std::lock_guard<std::mutex> lock(mutex);
    files.push_back({relativePath, bytes.size()});
}

std::vector<OutputDirectory::WrittenFile> OutputDirectory::writtenFiles() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WrittenFile> sorted = files;
    std::sort(sorted.begin(), sorted.end(),
              [](const WrittenFile& a, const WrittenFile& b) { return a.relativePath < b.relativePath; });
    return sorted;
}
