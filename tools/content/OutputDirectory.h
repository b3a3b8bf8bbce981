#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// The folder the generator writes into. Every file goes to a temporary name in
// its own folder and is renamed into place, so a reader (or a second generator
// running at the same time) never sees a half-written file.
class OutputDirectory {
public:
    struct WrittenFile {
        std::string relativePath;
        std::uint64_t size = 0;
    };

    explicit OutputDirectory(std::filesystem::path root);

    const std::filesystem::path& root() const { return rootPath; }
    // Thread-safe. Throws std::runtime_error when the file cannot be written.
    void write(const std::string& relativePath, const std::string& bytes);
    // Every file written so far, sorted by path.
    std::vector<WrittenFile> writtenFiles() const;

private:
    std::filesystem::path temporaryNameFor(const std::filesystem::path& target);

    std::filesystem::path rootPath;
    mutable std::mutex mutex;
    std::vector<WrittenFile> files;
    std::uint64_t temporaryCounter = 0;
};
