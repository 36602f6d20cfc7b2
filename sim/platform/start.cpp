// The program's start on the desktop (platform/start.h), as the native camera runs it: the
// firmware that answers interrupt FFh is the active one (sim/camera/active.h), and a start with
// none says so as the real-mode start says it on a plain DOS.
#include "platform/start.h"

#include <cstdio>

#include "app/main_loop.h"
#include "sim/camera/active.h"
#include "sim/camera/firmware.h"

extern "C" int StartOnCamera()
{
    if (sim::ActiveScope<sim::Firmware>::Current() == nullptr) {
        std::fputs("lumivard: needs the camera's firmware (interrupt FFh), which this machine lacks\n", stderr);
        return 1;
    }
    return ProgramEntry();
}
