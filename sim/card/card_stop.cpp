#include "sim/card/card_stop.h"

#include <errno.h>
#include <time.h>

#include <utility>

namespace sim {

namespace {

// How often the work asks: well within the fifth of a second that a close or a signal waits.
constexpr long CheckNanoseconds = 20'000'000;

struct StopCheck {
    std::function<bool()> check;
    timespec asked{};
    bool stopped = false;
};

StopCheck& TheCheck()
{
    static StopCheck check;
    return check;
}

}  // namespace

void SetCardStopCheck(std::function<bool()> check)
{
    StopCheck& stop = TheCheck();
    stop.check = std::move(check);
    stop.stopped = false;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &stop.asked);
}

bool CardGivenUp()
{
    StopCheck& stop = TheCheck();
    if (stop.stopped || !stop.check) {
        return stop.stopped;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long elapsed = (now.tv_sec - stop.asked.tv_sec) * 1'000'000'000LL + (now.tv_nsec - stop.asked.tv_nsec);
    if (elapsed < CheckNanoseconds) {
        return false;
    }
    stop.asked = now;
    // The check is asked in the middle of the card's own system calls (between two readdir,
    // whose end is told by errno): whatever it does, a window drawing itself again say, it
    // leaves errno as the card's work had it.
    const int saved = errno;
    stop.stopped = stop.check();
    errno = saved;
    return stop.stopped;
}

}  // namespace sim
