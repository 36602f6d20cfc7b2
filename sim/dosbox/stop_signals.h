// SIGINT, SIGTERM and SIGHUP to lumivard-dosbox: each is caught and noted, so that the run stops
// where it looks (before each step, while it makes drive D:, while it waits for DOSBox), ends
// DOSBox, and unwinds: the work folder and the output files' temporary files go with the
// objects that made them. The runner then ends by the same signal, as its caller expects of a
// program that a signal stopped.
#pragma once

#include <string>

namespace sim {

// Catches the three signals from now on (without SA_RESTART: a wait that one interrupts ends).
void CatchStopSignals();

// The first of them caught so far, or 0.
int StopSignal();

// The last look before the outputs are put in place: whether a signal was caught (the run then
// stops with nothing replaced); if none was, the three are ignored from now on, so that one that
// comes while the outputs are written, or after, changes nothing of a run that is complete.
bool StoppedOrLetFinish();

// "stopped by SIGTERM", for the runner's line.
std::string StopMessage(int signal);

// When a signal was caught: ends the process by it, with the signal's default action. Returns
// only when none was.
void EndByStopSignal();

}  // namespace sim
