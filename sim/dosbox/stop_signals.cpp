#include "sim/dosbox/stop_signals.h"

#include <signal.h>


namespace sim {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t caught = 0;

void Note(int signal)
{
    if (caught == 0) {
        caught = signal;
    }
}

}  // namespace

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : Signals) {
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal()
{
    return caught;
}

bool StoppedOrLetFinish()
{
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int signal : Signals) {
        sigaddset(&stops, signal);
    }
    // Held back while it looks and sets them aside, so that none falls in between: one that
    // comes meanwhile is ignored once they are let through again.
    sigprocmask(SIG_BLOCK, &stops, &before);
    const bool stopped = caught != 0;
    if (!stopped) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int signal : Signals) {
            sigaction(signal, &ignore, nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return stopped;
}

std::string StopMessage(int signal)
{
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : nullptr;
    return "stopped by " + (name != nullptr ? std::string(name) : "signal " + std::to_string(signal));
}

void EndByStopSignal()
{
    const int signal = caught;
    if (signal == 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

}  // namespace sim
