/*
 * Appends bytes to an exclusively created temporary, then syncs, closes and renames it. The
 * failure text doubles as the state: while it is empty the writer works, and once fail sets it,
 * write and commit return false at once. The descriptor and temporaryExists record what
 * removeTemporary still has to undo, both on a failure and in the destructor.
 */
#include "scene/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

std::atomic<unsigned> writersStarted{0};

// Enough tries to step over names that killed processes of the same id left behind.
constexpr int kNameTries = 64;

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& targetPath) : target(targetPath) {
    const std::string prefix = target + "." + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        temporary = prefix + std::to_string(++writersStarted) + ".partial";
        // O_EXCL turns a name that is already taken into EEXIST, so another writer's file is never
        // opened; any other error ends the tries.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) break;
    }
    if (descriptor < 0)
        failure = std::error_code(errno, std::generic_category()).message() + " (creating '" + temporary + "')";
    else
        temporaryExists = true;
}

AtomicFileWriter::~AtomicFileWriter() { removeTemporary(); }

bool AtomicFileWriter::write(const void* data, std::size_t size) {
    if (!ok()) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            // Interrupted before any byte went out, so the same range is tried again.
            if (errno == EINTR) continue;
            fail("writing", errno);
            return false;
        }
        if (written == 0) {  // no progress and no reason: report the disk as full
            fail("writing", ENOSPC);
            return false;
        }
        // A write may take only part: 4 of 10 bytes leave 6 to send from bytes + 4.
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool AtomicFileWriter::commit() {
    // Repeating a successful commit returns true without touching the closed descriptor.
    if (!ok() || committed) return ok();
    // Synced before the rename, so the new name never points at data still in flight.
    if (::fsync(descriptor) != 0 && errno != EINVAL) {
        // EINVAL, which files that cannot be synced give, does not get here, and the commit goes
        // on.
        fail("flushing", errno);
        return false;
    }
    const int closed = ::close(descriptor);
    // Cleared before the result is checked, so that removeTemporary does not close the number a
    // second time.
    descriptor = -1;
    if (closed != 0) {
        fail("closing", errno);
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        // The detail closes and reopens the quotes, giving (renaming 'temporary' to 'target').
        fail("renaming", errno, "' to '" + target);
        return false;
    }
    temporaryExists = false;  // it is the target now
    committed = true;
    return true;
}

void AtomicFileWriter::fail(const char* step, int errorNumber, const std::string& detail) {
    failure = std::error_code(errorNumber, std::generic_category()).message() + " (" + step + " '" + temporary +
              detail + "')";
    removeTemporary();
}

void AtomicFileWriter::removeTemporary() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (temporaryExists) ::unlink(temporary.c_str());
    temporaryExists = false;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFileWriter writer(path);
    // After a failed write commit is not run, and error() still holds the write's reason.
    const bool written = writer.write(bytes) && writer.commit();
    if (!written && error) *error = writer.error();
    return written;
}
