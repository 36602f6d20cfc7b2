// How a runner speaks: one line on standard error for what it refuses or meets, and the end of
// the run when the program does something the camera cannot answer: one line, exit status 3. Each runner says how its faults are reported: its name leads the line,
// and a runner that knows where the program stands (the emulator's CS:IP) says so.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

struct FaultReporter {
    const char* runner;
    // Where the program stands, or "" when that is not known; nullptr for a runner that never
    // knows.
    std::string (*where)();
};

// Until a runner sets its own: lumivard's, with no place.
void SetFaultReporter(const FaultReporter& reporter);

// `text` as a message on a terminal shows outside text (a card's name, an argument, a key script,
// a line that DOSBox's side wrote): control bytes (below 20h, 7Fh, and the C1 controls U+0080 to
// U+009F) and bytes that are no UTF-8 as \xNN, the rest as it is. So no name can start a line of
// its own, move the terminal's cursor, or set its colours or its title.
std::string EscapeControls(const std::string& text);

// "RUNNER: MESSAGE" on standard error, one line, the message's control bytes escaped: how every
// runner says what it refuses or meets, whatever outside text the message quotes.
void SayLine(const std::string& message);

// Flushes the traces, says "RUNNER: program fault[ at WHERE]: WHAT" and exits with status 3.
[[noreturn]] void Fault(const char* what);
[[noreturn]] void Fault(const std::string& what);

// The exit status of a run that ended with `status` holding `openFiles` files and `heapBlocks`
// heap blocks: the program holds them only inside one photo read, so one left over is said as
// a fault and gives 3.
int CleanEndStatus(int status, std::size_t openFiles, std::size_t heapBlocks);

}  // namespace sim
