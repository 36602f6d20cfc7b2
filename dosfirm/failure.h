// How the stand-in says what went wrong, and ends the program when it goes wrong inside one of
// the program's calls.
#pragma once

namespace dosfirm {

// One line, printf-style, "lumifirm: " first, on the text screen.
void Report(const char* format, ...);

// Ends the program from inside one of its firmware or DOS calls with `status`: DOS's EXEC then
// returns to FirmwareMain, which puts everything back.
[[noreturn]] void EndProgram(int status);

}  // namespace dosfirm
