#include "dosfirm/vectors.h"

#include <cstdint>

#include "dosfirm/machine.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "platform/dos.h"
#include "platform/host_interrupt.h"

namespace dosfirm {

namespace {

std::uint32_t savedService = 0;
bool vectorsSet = false;

std::uint32_t GetVector(std::uint8_t number)
{
    Registers get{DosAx(DosGetVectorFunction, number), 0, 0, 0, 0, 0, 0, 0, 0};
    CallDos(&get);
    return Far(get.es, get.bx);
}

void SetVector(std::uint8_t number, std::uint32_t handler)
{
    Registers set{DosAx(DosSetVectorFunction, number), 0, 0, OffsetOf(handler), 0, 0, SegmentOf(handler), 0, 0};
    CallDos(&set);
}

}  // namespace

void SetVectors()
{
    savedService = GetVector(HostServiceInterruptNumber);
    originalDos = GetVector(DosInterruptNumber);
    SetVector(HostServiceInterruptNumber, Far(OwnSegment(), NearOffset(reinterpret_cast<const void*>(&firmwareInterrupt))));
    // The hook is there only to trace the program's DOS calls: untraced, they go straight to DOS.
    // The firmware's own calls go to DOS's handler either way.
    if (settings.trace[0] != '\0') {
        SetVector(DosInterruptNumber, Far(OwnSegment(), NearOffset(reinterpret_cast<const void*>(&dosHook))));
    }
    dosHooked = 1;
    vectorsSet = true;
}

void RestoreVectors()
{
    if (vectorsSet) {
        // Set while the hook is still known, so that these calls go past it.
        SetVector(DosInterruptNumber, originalDos);
        SetVector(HostServiceInterruptNumber, savedService);
        dosHooked = 0;
        vectorsSet = false;
    }
}

}  // namespace dosfirm
