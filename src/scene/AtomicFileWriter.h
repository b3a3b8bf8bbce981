#pragma once
// Writes a file so that it appears whole or not at all. The bytes go to a
// temporary file beside the target, named "<target>.<process id>-<n>.partial"
// (n counts the writers of the process, and a name already taken is skipped),
// which is flushed to the disk, closed and then renamed over the target. A
// kill, a full disk or any other failure before the rename leaves the target
// as it was; a reader of the target sees the old file or the new one, never a
// part. On a failure the temporary is removed and error() says what failed;
// the caller reports it. Every file the program writes goes through here.
#include <cstddef>
#include <string>

class AtomicFileWriter {
public:
    // Creates the temporary; see ok() and error().
    explicit AtomicFileWriter(const std::string& targetPath);
    // Removes the temporary unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends to the temporary. False, with the temporary removed, when the
    // bytes cannot be written; every later call then fails too.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    // Flushes the temporary to the disk, closes it and renames it over the
    // target. False, with the temporary removed and the target untouched, on
    // any failure, including one of an earlier write.
    bool commit();

    // False once anything failed.
    bool ok() const { return failure.empty(); }
    // What failed, for example "No space left on device (writing 'a.dat.17-1.partial')".
    const std::string& error() const { return failure; }
    const std::string& targetPath() const { return target; }
    const std::string& temporaryPath() const { return temporary; }

private:
    // Keeps the first failure's text and removes the temporary.
    void fail(const char* step, int errorNumber, const std::string& detail = "");
    void removeTemporary();

    std::string target;
    std::string temporary;
    std::string failure;
    int descriptor = -1;
    bool temporaryExists = false;
    bool committed = false;
};

// The whole of `bytes` as the file at `path`, through an AtomicFileWriter.
// False, with the reason in `error` (when given) and the file at `path` as it
// was, when the file cannot be written.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);
