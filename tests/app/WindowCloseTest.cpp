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

#include "support/TempWorkDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The process that made a window (its _NET_WM_PID), or 0.
pid_t windowProcess(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, "_NET_WM_PID", False);
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The top-level window titled "Pyrelle" that process `owner` made, or 0. Other
// tests may have windows of the same title open on the display at the same time.
Window findProgramWindow(Display* display, pid_t owner) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Pyrelle" && windowProcess(display, children[i]) == owner)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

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

// Waits for the child; -1 when it has not ended within the time.
int waitForExit(pid_t child, std::chrono::seconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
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
        window = findProgramWindow(display, child);
    }
    ASSERT_NE(window, 0u) << "the program opened no window";
    sendCloseRequest(display, window);
    XCloseDisplay(display);

    EXPECT_EQ(waitForExit(child, std::chrono::seconds(180)), 0) << readWholeFile("program.log");
}
