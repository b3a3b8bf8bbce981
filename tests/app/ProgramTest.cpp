// Runs the pyrelle binary as a user would and checks what it prints and returns.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/TempWorkDir.h"

namespace {

struct ProgramRun { std::string output; int status; };

// The program leaves its subsystems to the process exit by design, and the GL
// driver keeps allocations of its own until then: in a sanitizer build the
// program's exit-time leak report says nothing about the program, so it is off.
const char* const kNoExitLeakReport = "ASAN_OPTIONS=detect_leaks=0";

ProgramRun runProgram(const std::string& environment, const std::string& arguments) {
    // env takes its options (-u NAME) before the assignments.
    std::string command = "env " + environment + " " + kNoExitLeakReport + " '" PYRELLE_BINARY "' " + arguments +
                          " 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) run.output += buffer.data();
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace

TEST(Program, WithoutADisplayItSaysWhatFailedAndExitsWithStatusOne) {
    struct Case {
        const char* environment;
        const char* reason;
    } cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY", "Renderer::createWindow: no X display (DISPLAY is not set)"},
        {"-u WAYLAND_DISPLAY DISPLAY=:4711", "Renderer::createWindow: the X display \":4711\" could not be opened"},
    };
    for (const Case& c : cases) {
        ProgramRun run = runProgram(c.environment, "");
        EXPECT_EQ(run.status, 1) << c.environment;
        EXPECT_NE(run.output.find("Could not create window\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    }
}

TEST(Program, BadOptionsExitWithStatusTwoAndHelpWithZero) {
    ProgramRun bad = runProgram("", "--frames nope");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--frames needs a positive whole number"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("Usage: pyrelle"), std::string::npos);
    ProgramRun help = runProgram("", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--screenshot NAME"), std::string::npos);
}

TEST(Program, RendersFramesAndSavesAScreenshot) {
    TempWorkDir workDir;
    ProgramRun run = runProgram("", "--frames 3 --screenshot shot");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Using OpenGL: 4."), std::string::npos) << run.output;
    std::string jpeg = readWholeFile("shot.jpg");
    ASSERT_GT(jpeg.size(), 3u);
    EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
}
