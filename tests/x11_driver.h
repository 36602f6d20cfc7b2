// Driving a program's window on an X server from a test (under xvfb-run): starting the program,
// finding its window by title, pressing keys as a keyboard would, waiting for it to end.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testkit/run_command.h"

namespace test {

using Clock = std::chrono::steady_clock;

// Starts the program, which may write no file larger than a program that a test runs may
// (testkit/run_command.h).
inline pid_t Start(const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit files{CommandFileLimitBytes, CommandFileLimitBytes};
        setrlimit(RLIMIT_FSIZE, &files);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` to end; its exit status, or -1 when it does not end in time.
inline int Wait(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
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
