#include "sim/runner/signal_cleanup.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace sim {

namespace {

// The outputs of one run, and what a runner's own work may add: a fixed table, because a
// handler can neither allocate nor lock.
constexpr int SlotCount = 16;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<void*> context{nullptr};
    std::atomic<SignalCleanup> cleanup{nullptr};
};

static_assert(std::atomic<SignalCleanup>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "a signal handler may only read lock-free atomics");

Slot Slots[SlotCount];

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void EndBySignal(int signal)
{
    const int saved = errno;
    for (int i = SlotCount - 1; i >= 0; --i) {
        const SignalCleanup cleanup = Slots[i].cleanup.load(std::memory_order_acquire);
        if (cleanup != nullptr) {
            cleanup(Slots[i].context.load(std::memory_order_acquire));
        }
    }
    // The signal is blocked while its handler runs: raised again with its default action, it
    // ends the process as soon as the handler returns.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    errno = saved;
}

}  // namespace

int AddSignalCleanup(SignalCleanup cleanup, void* context)
{
    for (int i = 0; i < SlotCount; ++i) {
        if (!Slots[i].taken.exchange(true)) {
            Slots[i].context.store(context, std::memory_order_release);
            Slots[i].cleanup.store(cleanup, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void RemoveSignalCleanup(int slot)
{
    if (slot < 0 || slot >= SlotCount) {
        return;
    }
    Slots[slot].cleanup.store(nullptr, std::memory_order_release);
    Slots[slot].context.store(nullptr, std::memory_order_release);
    Slots[slot].taken.store(false);
}

EndingSignalsHeld::EndingSignalsHeld()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : EndingSignals) {
        sigaddset(&ending, signal);
    }
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void EndCleanlyOnSignals()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = EndBySignal;
        sigemptyset(&action.sa_mask);
        // One ending signal at a time: a second one waits until the first has cleaned up.
        for (const int signal : EndingSignals) {
            sigaddset(&action.sa_mask, signal);
        }
        for (const int signal : EndingSignals) {
            struct sigaction before {};
            if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
                sigaction(signal, &action, nullptr);
            }
        }
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace sim
