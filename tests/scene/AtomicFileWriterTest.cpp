// The writer every file of the program goes through: the file appears whole
// or not at all, whatever fails on the way, and nothing of the attempt stays.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scene/AtomicFileWriter.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

namespace fs = std::filesystem;

// Goes around the writer on purpose, to set up files that already exist. The stream is a
// temporary, so it is flushed and closed before the function returns.
void writePlainly(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Byte i is seed + i % 61, so the pattern repeats every 61 bytes: index 61 with seed 'a' is 'a'
// again. Contents made with another seed or length compare unequal, which lets the tests notice a
// file that is cut short or mixed.
std::string bytesOfLength(size_t length, char seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char(seed + char(i % 61));
    return bytes;
}

}  // namespace

TEST(AtomicFileWriter, WritesTheWholeFileUnderItsNameAndLeavesNothingElse) {
    TempWorkDir dir;
    // With a file already under the name, the first write is a replacement and not just a
    // creation.
    writePlainly("pose.tmp", "previous");
    std::string error = "untouched";
    ASSERT_TRUE(writeFileAtomically("pose.tmp", bytesOfLength(100000, 'a'), &error));
    EXPECT_EQ(error, "untouched") << "no error on success";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 100000-byte strings.
    EXPECT_TRUE(readWholeFile("pose.tmp") == bytesOfLength(100000, 'a'));
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"pose.tmp"});

    // In pieces, and an empty file.
    {
        AtomicFileWriter writer("pieces.csv");
        ASSERT_TRUE(writer.ok()) << writer.error();
        EXPECT_TRUE(writer.write("name,"));
        EXPECT_TRUE(writer.write(std::string("value\n")));
        EXPECT_FALSE(fs::exists("pieces.csv")) << "nothing under the name before the commit";
        EXPECT_TRUE(writer.commit()) << writer.error();
    }
    EXPECT_EQ(readWholeFile("pieces.csv"), "name,value\n");
    ASSERT_TRUE(writeFileAtomically("empty.tmp", ""));
    EXPECT_TRUE(fs::exists("empty.tmp"));
    EXPECT_EQ(fs::file_size("empty.tmp"), 0u);
}

TEST(AtomicFileWriter, TheTemporaryIsBesideTheTargetAndUniqueToProcessAndWriter) {
    TempWorkDir dir;
    fs::create_directory("cache");
    // Both writers stay open for the same target until the test ends, so their temporaries have to
    // coexist. Neither is committed.
    AtomicFileWriter first("cache/123.dat");
    AtomicFileWriter second("cache/123.dat");
    const std::string prefix = "cache/123.dat." + std::to_string(getpid()) + "-";
    EXPECT_THAT(first.temporaryPath(), StartsWith(prefix));
    EXPECT_THAT(second.temporaryPath(), StartsWith(prefix));
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    EXPECT_TRUE(fs::exists(first.temporaryPath()));
    // A name left by a killed process of the same number is stepped over, not reused.
    const std::string next = second.temporaryPath();
    // Cuts the number out between the prefix and the next dot, then occupies the name one higher.
    // If the second temporary ends in "-7.partial", the counter is "7" and the taken name ends in
    // "-8.partial". This relies on no other writer being made before the third one.
    const std::string counter = next.substr(prefix.size(), next.find('.', prefix.size()) - prefix.size());
    const std::string taken = prefix + std::to_string(std::stoul(counter) + 1) + ".partial";
    writePlainly(taken, "another writer's");
    {
        AtomicFileWriter third("cache/123.dat");
        ASSERT_TRUE(third.ok()) << third.error();
        EXPECT_NE(third.temporaryPath(), taken);
    }
    EXPECT_EQ(readWholeFile(taken), "another writer's");
}

TEST(AtomicFileWriter, AnUncommittedWriterRemovesItsTemporaryAndLeavesThePreviousFile) {
    TempWorkDir dir;
    writePlainly("pose.tmp", "previous");
    std::string temporary;
    {
        // Nothing calls commit in this block, so the removal checked below has to come from the
        // destructor.
        AtomicFileWriter writer("pose.tmp");
        temporary = writer.temporaryPath();
        EXPECT_TRUE(writer.write(bytesOfLength(5000, 'x')));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(readWholeFile("pose.tmp"), "previous");
}

TEST(AtomicFileWriter, AWriteThatFailsPartWayLeavesThePreviousFileIntactAndSaysSo) {
    TempWorkDir dir;
    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    const std::string target = device.file("screenshot.jpg");
    const std::string previous = bytesOfLength(3000, 'p');
    // The previous version is written while there is still room; after fill it could fail for the
    // same reason as the write being tested.
    writePlainly(target, previous);
    device.fill(16384);  // room for a part of the new file only

    std::string temporary;
    bool wrote = true, committed = true;
    std::string error;
    {
        AtomicFileWriter writer(target);
        temporary = writer.temporaryPath();
        ASSERT_TRUE(writer.ok()) << writer.error();
        // Sixteen pieces of 4096 bytes make 65536, four times the room left. The loop ends at the
        // first refused piece, so the failure falls in the middle of the file.
        for (int piece = 0; piece < 16 && wrote; ++piece)
            wrote = writer.write(bytesOfLength(4096, char('A' + piece)));
        // Commit is called even though a write has failed: it must report false and must not put
        // the partial file under the target's name.
        committed = writer.commit();
        // The message is copied out because the writer is gone by the time it is checked.
        error = writer.error();
        EXPECT_FALSE(writer.write("more")) << "a failed writer stays failed";
    }
    EXPECT_FALSE(wrote) << "64 KiB do not fit into 16 KiB";
    EXPECT_FALSE(committed);
    EXPECT_THAT(error, StartsWith(std::string(device.outOfRoomError()) + " (writing '" + temporary + "')"));
    EXPECT_TRUE(readWholeFile(target) == previous) << "the previous file is intact";
    EXPECT_FALSE(fs::exists(temporary)) << "the part written is removed";

    // The same through the one-call form.
    std::string callError;
    // These 65536 bytes are the same total as the sixteen pieces, so the call runs out of room
    // too, this time with no writer for the caller to handle.
    EXPECT_FALSE(writeFileAtomically(target, bytesOfLength(65536, 'n'), &callError));
    EXPECT_THAT(callError, HasSubstr(device.outOfRoomError()));
    EXPECT_TRUE(readWholeFile(target) == previous);
}

TEST(AtomicFileWriter, AKillDuringTheWriteLeavesThePreviousFile) {
    TempWorkDir dir;
    writePlainly("cache.dat", "previous");
    // The writer has to die in a process of its own. SIGKILL cannot be caught and runs no
    // destructors, so unlike an uncommitted writer this one leaves its temporary behind.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter writer("cache.dat");
        writer.write(bytesOfLength(1 << 20, 'k'));  // half of the file ...
        kill(getpid(), SIGKILL);                    // ... and the process dies
        // Reached only if the kill did not take effect. It keeps the child from running on into
        // the rest of the test program, and the parent then sees a normal exit and fails the
        // WIFSIGNALED check.
        _exit(0);
    }
    int status = 0;
    // Waiting first means the directory no longer changes when it is listed, and status tells how
    // the child ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readWholeFile("cache.dat"), "previous");
    // What the killed writer left is under its own name, never read as the file.
    const std::vector<std::string> names = namesIn(".");
    // The order is fixed by the sorting in namesIn: "cache.dat" is a prefix of the temporary's
    // name and so comes before it.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "cache.dat");
    EXPECT_THAT(names[1], StartsWith("cache.dat." + std::to_string(child) + "-"));
    EXPECT_THAT(names[1], testing::EndsWith(".partial"));
}

TEST(AtomicFileWriter, ReadersOfASharedFileSeeOneWholeVersionOrAnother) {
    // Two writers replace one file over and over while a reader reads it: every
    // read is one of the versions, whole, as two programs sharing a cache
    // folder see each other's files.
    TempWorkDir dir;
    // The versions differ in both length and seed, so a cut file or a mixture of the two equals
    // neither.
    const std::string versions[] = {bytesOfLength(300000, 'a'), bytesOfLength(200000, 'b')};
    // The file has to exist before the threads start, otherwise an early read could find nothing
    // and count as torn.
    ASSERT_TRUE(writeFileAtomically("shared.dat", versions[0]));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    // Each thread copies w, because the loop variable moves on, but refers to the other locals, so
    // the threads must be joined before those go out of scope.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 40 && !stop; ++i)
                if (!writeFileAtomically("shared.dat", versions[w])) ++failures;
        });
    int reads = 0, torn = 0;
    while (reads < 400) {
        const std::string seen = readWholeFile("shared.dat");
        if (seen != versions[0] && seen != versions[1]) ++torn;
        ++reads;
    }
    stop = true;
    // Joining before the checks makes the failure count final and leaves no writer with a
    // temporary in the directory when it is listed.
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"shared.dat"});
}

TEST(AtomicFileWriter, AFileThatCannotBeCreatedOrPutInPlaceSaysWhichStepFailed) {
    TempWorkDir dir;
    std::string error;
    EXPECT_FALSE(writeFileAtomically("no-such-dir/shot.jpg", "x", &error));
    EXPECT_THAT(error, StartsWith("No such file or directory (creating 'no-such-dir/shot.jpg." +
                                  std::to_string(getpid()) + "-"));
    EXPECT_FALSE(fs::exists("no-such-dir"));

    // A directory in the target's place: the rename is refused and the temporary goes.
    fs::create_directory("timings.csv");
    // Creating and writing succeed here because the temporary is a separate file beside the
    // target; only the last step meets the directory.
    AtomicFileWriter writer("timings.csv");
    EXPECT_TRUE(writer.write("name,average_us,samples\n"));
    EXPECT_FALSE(writer.commit());
    EXPECT_THAT(writer.error(), HasSubstr("(renaming '" + writer.temporaryPath() + "' to 'timings.csv')"));
    // The writer is still alive at this point, so it is the failed commit that removed the
    // temporary, not the destructor.
    EXPECT_FALSE(fs::exists(writer.temporaryPath()));
    EXPECT_TRUE(fs::is_directory("timings.csv"));
}
