// A close request from the window system (what a window manager sends when the
// user closes the window) ends the program cleanly, with status 0.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/ProgramWindow.h"
#include "support/TempWorkDir.h"

namespace {

using Clock = std::chrono::steady_clock;

void sendCloseRequest(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

TEST(Program, EndsCleanlyOnAWindowCloseRequest) {
    TempWorkDir workDir;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display: run under xvfb-run";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen("program.log", "w", stdout);
        // The program frees nothing at exit by design; see the note in ProgramTest.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(PYRELLE_BINARY, PYRELLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }

    Window window = 0;
    for (auto end = Clock::now() + std::chrono::seconds(120); !window && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        window = testing_support::findProgramWindow(display, child);
    }
    ASSERT_NE(window, 0u) << "the program opened no window";
    sendCloseRequest(display, window);
    XCloseDisplay(display);

    EXPECT_EQ(testing_support::waitForExit(child, std::chrono::seconds(180)), 0) << readWholeFile("program.log");
}
