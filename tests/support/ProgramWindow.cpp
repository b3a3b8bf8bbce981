/*
 * Watches a child process from outside: it finds the child's window through the X server and
 * collects its exit status. A window counts only if both its title and its process id match.
 * Memory from Xlib goes back through XFree, and the child is reaped through waitpid.
 */
#include "support/ProgramWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>

namespace testing_support {
namespace {

// The process that made a window (its _NET_WM_PID), or 0.
pid_t windowProcess(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, "_NET_WM_PID", False);
    pid_t pid = 0;
    // Xlib hands over format 32 items as longs, even where a long has 64 bits, hence the cast. A
    // missing property leaves items at 0, and pid stays 0.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

}  // namespace

XID findProgramWindow(Display* display, pid_t owner) {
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

int waitForExit(pid_t child, std::chrono::seconds limit) {
    using Clock = std::chrono::steady_clock;
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block: it returns once the child is gone and
    // leaves no zombie.
    waitpid(child, nullptr, 0);
    return -1;
}

}  // namespace testing_support
