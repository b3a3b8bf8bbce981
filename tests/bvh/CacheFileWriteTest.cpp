// Hierarchy cache files written whole or not at all: a write that fails
// part-way leaves the file that was there, says so, and the run goes on with
// the hierarchy it built.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BvhTestScenes.h"
#include "bvh/SerialisedBVH.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

namespace {

namespace fs = std::filesystem;

// Copies of the three serialised arrays. Equality is exact, in size and in bytes, so one wrong
// offset anywhere makes two builds differ.
struct Built {
    std::vector<unsigned char> nodes, triWoop, triIndex;
    bool operator==(const Built& o) const {
        return nodes == o.nodes && triWoop == o.triWoop && triIndex == o.triIndex;
    }
};

// The arrays are copied out because the SerialisedBVH dies with the lambda. Both calls in the test
// pass the same offsets, 3 and 5, so their results can be compared byte for byte.
Built build(const TriangleSoup& soup) {
    Built built;
    bvhtest::capturedStdout([&] {
        SerialisedBVH serialised(&soup);
        serialised.rebuildWithOffsets(3, 5);
        built = {serialised.nodes, serialised.triWoop, serialised.triIndex};
    });
    return built;
}

}  // namespace

TEST(CacheFileWrite, AWriteThatFailsPartWayLeavesThePreviousFileAndIsTold) {
    TempWorkDir workDir;
    const TriangleSoup soup = bvhtest::makeRandomSoup(11, 200, 0.5f, 10.0f);
    const Built cold = build(soup);  // cache files of this run land in workDir
    // The name is relative, so after the change of directory below it means a file on the device.
    const std::string name = SerialisedBVH(&soup).cacheFileName();
    ASSERT_GT(fs::file_size(name), 8192u) << "a cache larger than the room left below";

    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    fs::current_path(device.path());
    const std::string previous = "an older program's cache file";
    { std::ofstream(name, std::ios::binary) << previous; }
    // Filling comes after the previous file is written, which would otherwise find too little room
    // itself.
    device.fill(4096);

    Built built;
    std::string errors;
    {
        // Descriptor 2 is stderr. The text is read while the capture is still open, and the scope
        // ends it before the checks.
        testing_support::PipeCapture captured(2);
        built = build(soup);
        errors = captured.text();
    }
    // Leaves the device's directory before `device` is destroyed, which happens before `workDir`
    // goes.
    fs::current_path(workDir.path());
    EXPECT_TRUE(built == cold) << "the run goes on with the hierarchy it built";
    EXPECT_EQ(readWholeFile(device.file(name)), previous) << "the previous file is whole";
    EXPECT_THAT(errors, testing::HasSubstr("SerialisedBVH::writeCacheFile: cannot write the cache file \"" + name +
                                           "\": " + device.outOfRoomError() + " (writing '" + name + "." +
                                           std::to_string(getpid()) + "-"));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << "the rejected file and the failed write:\n"
                                                                 << errors;
    // A temporary file the failed write had not removed would show up here under a third name.
    for (const auto& entry : fs::directory_iterator(device.path()))
        EXPECT_THAT(entry.path().filename().string(), testing::AnyOf(name, ".filler")) << "left behind";
}
