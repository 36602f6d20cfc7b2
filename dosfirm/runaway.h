// A program that runs away: one that calls neither the firmware nor DOS for RunawaySeconds of
// the clock is ended (status 3), as lumivard-x86 ends one past its instruction limit.
// lumivard.com's longest stretch of its own takes milliseconds; a file started as code that is
// no program (a photo named as /P) would spin for ever. The timer's interrupt watches it with
// the real-time clock. Read by start.S too.
#pragma once

#define RUNAWAY_SECONDS 3
