/*
 * Runs an Xvfb child process for the tests and sends it synthetic input over a separate Xlib
 * connection. privateDisplay starts the server on its first call and sets DISPLAY, which the
 * FakeInput constructor then reads through XOpenDisplay(nullptr), so the display must be set up
 * before a FakeInput is made.
 */
#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

namespace {

pid_t serverProcess = 0;

// Can run twice, directly after a failed start and again at exit; the cleared pid turns the second
// call into a no-op.
void stopServer() {
    if (serverProcess <= 0) return;
    kill(serverProcess, SIGTERM);
    waitpid(serverProcess, nullptr, 0);
    serverProcess = 0;
}

// Xvfb picks a free display number itself and writes it to the descriptor
// given with -displayfd once it accepts connections.
std::string startServer(std::string* error) {
    int ready[2];
    if (pipe(ready) != 0) {
        *error = "pipe failed";
        return "";
    }
    pid_t child = fork();
    if (child < 0) {
        *error = "fork failed";
        return "";
    }
    if (child == 0) {
        close(ready[0]);
        std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(127);
    }
    // With the parent's write end still open, a dying Xvfb would cause no end-of-file, and the
    // loop below would wait out its 20 seconds.
    close(ready[1]);
    serverProcess = child;
    std::atexit(stopServer);

    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        *error = "Xvfb did not start (is it installed?)";
        stopServer();
        return "";
    }
    return ":" + number;
}

}  // namespace

std::string privateDisplay(std::string* error) {
    static std::string name;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failure is remembered and reported again rather than
        // retried.
        tried = true;
        name = startServer(&failure);
        if (!name.empty()) setenv("DISPLAY", name.c_str(), 1);
    }
    if (error) *error = failure;
    return name;
}

FakeInput::FakeInput() { display = XOpenDisplay(nullptr); }

FakeInput::~FakeInput() {
    if (display) XCloseDisplay(display);
}

void FakeInput::key(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, CurrentTime);
    // Flushes the event and waits until the server has processed it.
    XSync(display, False);
}

void FakeInput::button(unsigned button, bool down) {
    XTestFakeButtonEvent(display, button, down, CurrentTime);
    XSync(display, False);
}

void FakeInput::moveTo(int x, int y) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
}

void FakeInput::enableKeyRepeat(unsigned delayMs, unsigned intervalMs) {
    XAutoRepeatOn(display);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(display, False);
}

void FakeInput::pointer(int* x, int* y) {
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX, &windowY, &mask);
}

void FakeInput::toRoot(unsigned long window, int x, int y, int* rootX, int* rootY) {
    Window child = 0;
    XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), x, y, rootX, rootY, &child);
}

}  // namespace testing_support
