#include "dosfirm/failure.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/runaway.h"
#include "dosfirm/start.h"
#include "platform/dos.h"

namespace dosfirm {

void Report(const char* format, ...)
{
    char line[160];
    std::memcpy(line, "lumifirm: ", 10);
    va_list arguments;
    va_start(arguments, format);
    // A message is cut to 149 characters after the prefix.
    std::vsnprintf(line + 10, sizeof line - 10, format, arguments);
    va_end(arguments);
    screen.Leave();
    PrintLine(line);
}

}  // namespace dosfirm

void ProgramRanAway()
{
    dosfirm::Report("the program ran %d seconds without calling the firmware or DOS", RUNAWAY_SECONDS);
    dosfirm::EndProgram(firmware::ExitProgramFault);
}

namespace dosfirm {

void EndProgram(int status)
{
    // Kept whole here, because DOS's exit code carries only the low byte.
    programStatus = status;
    Registers end{DosAx(DosExitFunction, static_cast<std::uint8_t>(status)), 0, 0, 0, 0, 0, 0, 0, 0};
    CallDos(&end);
    for (;;) {
    }
}

}  // namespace dosfirm
