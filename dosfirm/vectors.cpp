#include "dosfirm/vectors.h"

#include <cstdint>

#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "platform/dos.h"
#include "platform/host_interrupt.h"

namespace dosfirm {

namespace {

FarPointer savedService{0, 0};
constexpr std::uint8_t TimerTickInterrupt = 0x1C;
bool vectorsSet = false;

FarPointer GetVector(std::uint8_t number)
{
    Registers get{DosAx(DosGetVectorFunction, number), 0, 0, 0, 0, 0, 0, 0, 0};
    CallDos(&get);
    return FarPointer{get.bx, get.es};
}

void SetVector(std::uint8_t number, FarPointer handler)
{
    Registers set{DosAx(DosSetVectorFunction, number), 0, 0, handler.offset, 0, 0, handler.segment, 0, 0};
    CallDos(&set);
}

}  // namespace

void SetVectors()
{
    savedService = GetVector(HostServiceInterruptNumber);
    originalDos = GetVector(DosInterruptNumber);
    originalTimer = GetVector(TimerTickInterrupt);
    SetVector(HostServiceInterruptNumber, FarTo(reinterpret_cast<const void*>(&firmwareInterrupt)));
    // The hook traces the program's DOS calls (/T), and tells the timer's watch that the program
    // is in DOS. The firmware's own calls go to DOS's handler.
    SetVector(TimerTickInterrupt, FarTo(reinterpret_cast<const void*>(&timerHook)));
    // Last: from the hook on, this call too would be the program's.
    SetVector(DosInterruptNumber, FarTo(reinterpret_cast<const void*>(&dosHook)));
    dosHooked = 1;
    vectorsSet = true;
}

void RestoreVectors()
{
    if (vectorsSet) {
        // Set while the hook is still known, so that these calls go past it.
        SetVector(DosInterruptNumber, originalDos);
        SetVector(HostServiceInterruptNumber, savedService);
        SetVector(TimerTickInterrupt, originalTimer);
        dosHooked = 0;
        vectorsSet = false;
    }
}

}  // namespace dosfirm
