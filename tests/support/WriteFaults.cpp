/*
 * Makes writes run out of room on purpose and captures a descriptor's output meanwhile.
 * FillingDirectory tries a small device of its own when root and otherwise leaves fill() to lower
 * the file size limit; ownDevice and limited tell the destructor what to undo. A mount namespace
 * is entered per thread, so an object must be filled and destroyed on the thread that made it.
 * PipeCapture redirects a descriptor into a pipe that a second thread empties until text() closes
 * the writing side.
 */
#include "support/WriteFaults.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

constexpr const char* kDeviceSize = "size=1m";

std::string lastError(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

FillingDirectory::FillingDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pyrelle-filling-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error(lastError("mkdtemp"));
    directory = pattern;
    const char* noTmpfs = std::getenv("PYRELLE_TEST_NO_TMPFS");
    if (geteuid() == 0 && !(noTmpfs && *noTmpfs == '1')) ownDevice = mountOwnDevice();
}

// True leaves the calling thread in its new namespace. After a refused unshare or mount the thread
// rejoins the old one and `problem` is cleared, since the plain directory still serves.
bool FillingDirectory::mountOwnDevice() {
    // The namespace this thread comes back to.
    previousNamespace = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (previousNamespace < 0) {
        problem = lastError("open /proc/thread-self/ns/mnt");
        return false;
    }
    // Private propagation comes before the tmpfs: under a shared root the new mount would spread
    // back to the namespace this thread left.
    if (unshare(CLONE_NEWNS) != 0) {
        problem = lastError("unshare");
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        problem = lastError("mount --make-rprivate /");
    } else if (mount("pyrelle-test", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kDeviceSize) != 0) {
        problem = lastError("mount tmpfs");
    } else {
        return true;
    }
    // Mounting is refused (a container without the right): the file size limit stands in.
    setns(previousNamespace, CLONE_NEWNS);
    ::close(previousNamespace);
    previousNamespace = -1;
    problem.clear();
    return false;
}

void FillingDirectory::fill(std::size_t bytesLeft) {
    if (!ownDevice) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(bytesLeft);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error(lastError("setrlimit"));
        limited = true;
        return;
    }
    struct statvfs device {};
    if (statvfs(directory.c_str(), &device) != 0) throw std::runtime_error(lastError("statvfs"));
    const std::size_t page = device.f_frsize;
    const std::size_t free = std::size_t(device.f_bavail) * page;
    // Only whole pages can stay free: 10000 bytes with 4096-byte pages become 8192, and less than
    // one page becomes 0.
    const std::size_t keep = bytesLeft / page * page;
    if (keep >= free) return;
    std::FILE* filler = std::fopen(file(".filler").c_str(), "ab");
    if (!filler) throw std::runtime_error(lastError("filler"));
    const std::vector<char> zeros(page, 0);
    for (std::size_t written = 0; written < free - keep; written += page)
        if (std::fwrite(zeros.data(), 1, page, filler) != page) break;
    // Closing flushes what stdio still buffers, so the free space is measured only afterwards.
    std::fclose(filler);
    if (statvfs(directory.c_str(), &device) != 0 || std::size_t(device.f_bavail) * page != keep)
        throw std::runtime_error("the filler left " + std::to_string(std::size_t(device.f_bavail) * page) +
                                 " bytes, not " + std::to_string(keep));
}

FillingDirectory::~FillingDirectory() {
    if (limited) {
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit was lowered, so raising it to the hard one needs no privilege.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    if (ownDevice) {
        // The device is mounted only in this thread's namespace, so it is detached before the
        // thread goes back.
        umount2(directory.c_str(), MNT_DETACH);
        setns(previousNamespace, CLONE_NEWNS);
        ::close(previousNamespace);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

PipeCapture::PipeCapture(int capturedFd) : fd(capturedFd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(lastError("pipe"));
    // Text buffered before the capture belongs to the old target, so it is flushed before the
    // descriptor changes.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    saved = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // dup2 leaves close-on-exec off on fd, so programs started meanwhile write into the pipe too.
    dup2(ends[1], fd);
    ::close(ends[1]);
    readEnd = ends[0];
    // Drained as it comes, so a long output never blocks the writer.
    reader = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            received.append(buffer, std::size_t(got));
        }
    });
}

std::string PipeCapture::text() {
    if (!ended) {
        ended = true;
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        dup2(saved, fd);  // the pipe's last write end closes: the reader sees its end
        ::close(saved);
        // After the join `received` needs no lock. The join waits as long as a started program
        // still holds the pipe's write end.
        reader.join();
        ::close(readEnd);
    }
    return received;
}

PipeCapture::~PipeCapture() { text(); }

}  // namespace testing_support
