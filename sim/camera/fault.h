// Ends the run when the program does something the camera cannot answer: one line on standard
// error, exit status 3. Each runner says how its faults are reported: its name leads the line,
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

// Flushes the traces, says "RUNNER: program fault[ at WHERE]: WHAT" and exits with status 3.
[[noreturn]] void Fault(const char* what);
[[noreturn]] void Fault(const std::string& what);

// The exit status of a run that ended with `status` holding `openFiles` files and `heapBlocks`
// heap blocks: the program holds them only inside one photo read, so one left over is said as
// a fault and gives 3.
int CleanEndStatus(int status, std::size_t openFiles, std::size_t heapBlocks);

}  // namespace sim
