#pragma once
// Writes that fail part-way, for the tests of the files the program writes
// whole or not at all, and a capture of an output stream that such a failure
// does not disturb.
#include <cstddef>
#include <string>
#include <thread>

namespace testing_support {

// A fresh, empty directory whose files can be made to run out of room.
//
// As root it is a tmpfs of its own, mounted in a private mount namespace of
// the calling thread (the programs that thread starts see it too, nobody else
// does), and fill() leaves only that many bytes (whole pages) free on it: a
// write meets a full device.
//
// Otherwise (or with PYRELLE_TEST_NO_TMPFS=1 set) it is an ordinary temporary
// directory, and fill() sets the process's file size limit (RLIMIT_FSIZE) to
// that many bytes with SIGXFSZ ignored: a write that would make any file
// larger fails. The limit holds for every file that the process and the
// programs it starts write, so a test prepares its files before fill().
//
// The destructor unmounts the device or lifts the limit, and removes the directory.
class FillingDirectory {
public:
    FillingDirectory();
    ~FillingDirectory();
    FillingDirectory(const FillingDirectory&) = delete;
    FillingDirectory& operator=(const FillingDirectory&) = delete;

    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }
    void fill(std::size_t bytesLeft);
    // What the test stands on, for its messages: "a full tmpfs" or "a file size limit".
    const char* kind() const { return ownDevice ? "a full tmpfs" : "a file size limit"; }
    // The text of the error that a write out of room gets.
    const char* outOfRoomError() const { return ownDevice ? "No space left on device" : "File too large"; }
    // Why the directory could not be made; empty when it was.
    const std::string& setupError() const { return problem; }

private:
    bool mountOwnDevice();
    std::string directory;
    std::string problem;
    bool ownDevice = false;
    bool limited = false;
    int previousNamespace = -1;
};

// Everything written to a file descriptor (by default the standard error)
// while the object captures it, read through a pipe: a file size limit does
// not touch pipes, where gtest's own capture writes to a file.
class PipeCapture {
public:
    explicit PipeCapture(int fd = 2);
    ~PipeCapture();
    PipeCapture(const PipeCapture&) = delete;
    PipeCapture& operator=(const PipeCapture&) = delete;

    // Ends the capture (flushing the C and C++ streams first) and returns what came.
    std::string text();

private:
    int fd;
    int saved = -1;
    int readEnd = -1;
    bool ended = false;
    std::string received;
    std::thread reader;
};

}  // namespace testing_support
