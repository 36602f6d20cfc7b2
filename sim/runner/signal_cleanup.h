// What a runner undoes when a signal ends it: INT (Ctrl-C), TERM, HUP, or PIPE (standard output
// read by a program that has stopped reading). Left to their default action these end the
// process at once, and every temporary file beside an output would stay behind; with
// EndCleanlyOnSignals the cleanups registered here run first, and the process then ends by the
// same signal, so that the shell sees what it would have seen without them.
//
// A cleanup runs inside a signal handler: it may do only what a handler may (unlinkat, close,
// kill, write), never allocate, lock or touch a C++ stream, and it reads only what was in
// place before it was registered.
#pragma once

#include <signal.h>

namespace sim {

using SignalCleanup = void (*)(void* context);

// Registers `cleanup` to run with `context` on one of the signals; returns the slot to give to
// RemoveSignalCleanup, or -1 when every slot is taken (a handful are, at most, by one run).
int AddSignalCleanup(SignalCleanup cleanup, void* context);

// Takes a cleanup back (a slot of -1 is no cleanup). Once it returns, the cleanup will not run.
void RemoveSignalCleanup(int slot);

// Installs the handlers, once for the process: on INT, TERM, HUP or PIPE they run every
// registered cleanup, the latest first, then end the process by that signal. A signal that the
// process was started ignoring (nohup's HUP, a background job's INT) stays ignored.
void EndCleanlyOnSignals();

// Holds the ending signals back while it lives, for a step that must not be cut in two: a file
// made and its cleanup registered.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace sim
