// Driving a program's window on an X server from a test (under xvfb-run): starting the program,
// finding its window by title, pressing keys as a keyboard would, waiting for it to end; the
// program itself is a ChildProcess.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testkit/child_process.h"

namespace test {

using Clock = std::chrono::steady_clock;

// Waits for `child` to end; its exit status, or -1 when it does not end in time (it is then
// killed).
inline int Wait(ChildProcess& child, std::chrono::seconds limit)
{
    if (!child.WaitFor(static_cast<double>(limit.count()))) {
        child.Signal(SIGKILL);
        child.WaitFor(5);
        return -1;
    }
    return child.ExitStatus();
}

inline Window FindWindow(Display* display, Window parent, const std::string& titleStart)
{
    char* name = nullptr;
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool match = std::string(name).rfind(titleStart, 0) == 0;
        XFree(name);
        if (match) {
            return parent;
        }
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        found = FindWindow(display, children[i], titleStart);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

inline void Press(Display* display, KeySym key)
{
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace test
