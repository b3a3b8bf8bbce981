// The pyrelle binary when a file it writes cannot be written: it says so, ends
// with status 1 and leaves the files that were there whole. (The suite is
// ProgramTest.cpp's: the sanitizer run leaves whole-program runs to its own.)
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/TempWorkDir.h"

using testing::HasSubstr;

namespace {

struct ProgramRun {
    std::string output;
    int status;
};

// The exit-time leak report is off as in the other program tests: the program
// leaves its subsystems to the process exit by design.
ProgramRun runProgram(const std::string& arguments) {
    const std::string command = "env ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy '" PYRELLE_BINARY "' " +
                                arguments + " 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) run.output += buffer.data();
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    return run;
}

}  // namespace

TEST(Program, AScreenshotThatCannotBeSavedIsReportedWithStatusOne) {
    TempWorkDir workDir;
    workDir.takeSharedHierarchyCaches();
    const ProgramRun run = runProgram("--frames 1 --screenshot no-such-dir/shot");
    workDir.shareHierarchyCaches();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("\npyrelle: cannot save the screenshot 'no-such-dir/shot.jpg': "));
}
