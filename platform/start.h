// The program's start: what the camera runs when it starts the program. It makes sure that a
// firmware answers interrupt FFh, then runs the program proper (ProgramEntry, app/main_loop.h).
#pragma once

// The program's exit status: ProgramEntry's, or 1, with one line on standard output, when no
// firmware answers. C linkage: the real-mode start (realmode/start.S) calls it by this name.
extern "C" int StartOnCamera();
