// The pyrelle binary when a file it writes cannot be written: it says so, ends
// with status 1 and leaves the files that were there whole. (The suite is
// ProgramTest.cpp's: the sanitizer run leaves whole-program runs to its own.)
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/ProgramRun.h"
#include "support/TempWorkDir.h"
#include "support/WriteFaults.h"

using testing::HasSubstr;

TEST(Program, AScreenshotThatCannotBeSavedIsReportedWithStatusOne) {
    TempWorkDir workDir;
    workDir.takeSharedHierarchyCaches();
    const ProgramRun run = runProgram("--frames 1 --screenshot no-such-dir/shot");
    workDir.shareHierarchyCaches();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("\npyrelle: cannot save the screenshot 'no-such-dir/shot.jpg': "
                                      "No such file or directory (creating 'no-such-dir/shot.jpg."));
}

TEST(Program, FilesThatRunOutOfRoomAreReportedWithStatusOneAndThePreviousOnesKept) {
    TempWorkDir workDir;
    workDir.takeSharedHierarchyCaches();  // before the room runs out
    testing_support::FillingDirectory device;
    ASSERT_EQ(device.setupError(), "");
    SCOPED_TRACE(device.kind());
    struct File {
        std::string option, path, previous, message;
    } files[] = {
        {"--screenshot " + device.file("shot"), device.file("shot.jpg"), "an older screenshot",
         "pyrelle: cannot save the screenshot '" + device.file("shot.jpg") + "': "},
        {"--timings " + device.file("t.csv"), device.file("t.csv"), "name,average_us,samples\nframe,1.00,1\n",
         "pyrelle: cannot write the timings to '" + device.file("t.csv") + "': "},
        {"--frame-timings " + device.file("f.csv"), device.file("f.csv"), "frame,rayTracing\n0,1\n",
         "pyrelle: cannot write the frame timings to '" + device.file("f.csv") + "': "},
    };
    std::string options;
    for (const File& file : files) {
        std::ofstream(file.path, std::ios::binary) << file.previous;
        options += " " + file.option;
    }
    device.fill(100);  // less than any of the three files

    const ProgramRun run = runProgram("--frames 1" + options);
    EXPECT_EQ(run.status, 1) << run.output;
    for (const File& file : files) {
        SCOPED_TRACE(file.path);
        EXPECT_THAT(run.output,
                    HasSubstr("\n" + file.message + device.outOfRoomError() + " (writing '" + file.path + "."));
        const std::string now = readWholeFile(file.path);
        EXPECT_TRUE(now == file.previous) << "the previous file is whole; it holds " << now.size() << " bytes now";
    }
}
