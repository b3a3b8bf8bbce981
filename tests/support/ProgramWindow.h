#pragma once
// The whole program started as a child process, seen from the X server: its
// window, found among other tests' windows, and its end.
#include <sys/types.h>

#include <chrono>

typedef unsigned long XID;
struct _XDisplay;  // Xlib's Display; its header's macros clash with the program's names

namespace testing_support {

// The top-level window titled "Pyrelle" that process `owner` made (its
// _NET_WM_PID), or 0. Other tests may have windows of the same title open on
// the display at the same time.
XID findProgramWindow(_XDisplay* display, pid_t owner);

// Waits for the child to end and returns its exit status; -1 when it ended by
// a signal or had not ended within `limit` (it is then killed).
int waitForExit(pid_t child, std::chrono::seconds limit);

}  // namespace testing_support
