#pragma once
// An X server of the test's own. Input from XTest goes to the window that has
// the keyboard focus and to the window under the pointer; on the display that
// every test shares, another test's new window may take either at any moment.
// A private Xvfb keeps focus and pointer for this test process alone.
#include <string>

struct _XDisplay;  // Xlib's Display; its header's macros (None, Bool) clash with the program's names

namespace testing_support {

// Starts (once per process) an Xvfb on a free display number, points DISPLAY
// at it and returns its name (":N"); empty, with the reason in `error`, when
// the server could not be started. The server ends with the process.
std::string privateDisplay(std::string* error);

// XTest input to the private display, through a connection of its own.
class FakeInput {
public:
    FakeInput();
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool connected() const { return display != nullptr; }
    void key(unsigned long keysym, bool down);
    void button(unsigned button, bool down);
    void moveTo(int x, int y);  // root-window coordinates
    // Autorepeat on, after `delayMs` and then every `intervalMs`.
    void enableKeyRepeat(unsigned delayMs, unsigned intervalMs);
    // Where the pointer is, in root-window coordinates.
    void pointer(int* x, int* y);
    // The root-window position of a point of `window`.
    void toRoot(unsigned long window, int x, int y, int* rootX, int* rootY);

    _XDisplay* display = nullptr;
};

}  // namespace testing_support
