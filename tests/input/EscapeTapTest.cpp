// Escape ends the program even when it is tapped for less than a frame: the
// whole program, slowed down on purpose, on the test's own X server, with the
// key pressed and released through XTest while a frame is being drawn.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "PrivateDisplay.h"
#include "support/ProgramWindow.h"
#include "support/TempWorkDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole frame's average in microseconds from a timings file; 0 when absent.
double frameAverage(const std::string& csv) {
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame,", 0) == 0) return std::atof(line.c_str() + 6);
    return 0.0;
}

}  // namespace

TEST(EscapeTap, ATapShorterThanAFrameEndsTheProgram) {
    std::string error;
    ASSERT_FALSE(testing_support::privateDisplay(&error).empty()) << error;
    TempWorkDir workDir;
    workDir.takeSharedHierarchyCaches();
    testing_support::FakeInput input;
    ASSERT_TRUE(input.connected());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen("program.log", "w", stdout);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the program frees nothing at exit by design
        // One thread for the compute stage and one for the GL driver: frames of a second or more.
        setenv("PYRELLE_DEVICE_THREADS", "1", 1);
        setenv("LP_NUM_THREADS", "1", 1);
        execl(PYRELLE_BINARY, PYRELLE_BINARY, "--timings", "t.csv", static_cast<char*>(nullptr));
        _exit(127);
    }

    // The frame loop runs once the first performance line is out (it waits for a measured rate).
    XID window = 0;
    for (auto end = Clock::now() + std::chrono::seconds(180); Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!window) window = testing_support::findProgramWindow(input.display, child);
        if (window && readWholeFile("program.log").find("triangles: ") != std::string::npos) break;
    }
    ASSERT_NE(window, 0u) << "the program opened no window";
    ASSERT_NE(readWholeFile("program.log").find("triangles: "), std::string::npos) << "no frames ran";
    XSetInputFocus(input.display, window, RevertToParent, CurrentTime);

    const auto tapStart = Clock::now();
    input.key(XK_Escape, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    input.key(XK_Escape, false);
    const double tapUs = std::chrono::duration<double, std::micro>(Clock::now() - tapStart).count();

    const int status = testing_support::waitForExit(child, std::chrono::seconds(60));
    ASSERT_EQ(status, 0) << "the tap was lost; the program's output:\n" << readWholeFile("program.log");
    const double frameUs = frameAverage(readWholeFile("t.csv"));
    EXPECT_GT(frameUs, 5.0 * tapUs) << "frames as fast as the tap show nothing";
    workDir.shareHierarchyCaches();
}
