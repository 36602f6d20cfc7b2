// What start.S and the C++ side of the stand-in know of each other: the handlers and stubs it
// holds, the variables they share, and the C++ functions it calls.
#pragma once

#include <cstdint>

#include "platform/far_pointer.h"


extern "C" {

// start.S's: the handler of interrupt FFh, the hook of interrupt 21h, the common part of every
// entry point.
void firmwareInterrupt();
void dosHook();
void serviceCommon();
void timerHook();  // interrupt 1Ch: watches for a program that runs away (dosfirm/runaway.h)

extern FarPointer originalDos;  // DOS's own handler of interrupt 21h
extern FarPointer originalTimer;  // interrupt 1Ch's handler before the firmware's
// 0 while the program runs its own code: set not 0 by every way into the firmware and into DOS
// for the program, and by the firmware itself outside the program's run.
extern std::uint8_t outsideProgram;
extern std::uint8_t dosHooked;     // the firmware's own DOS calls then go to originalDos
extern std::uint16_t currentService;
extern std::uint16_t returnBytes;  // the bytes of words the entry point removes
extern std::uint16_t dosRegisters[7];  // AX BX CX DX DS ES FLAGS
extern std::uint16_t serviceTablesSegment;  // interrupt FFh's tables, from offset 0
// Not 0: after each service and at each callback, every register and flag that a far routine
// need not keep is changed (/R).
extern std::uint8_t changeRegisters;

// DOS's EXEC (4B00h) of the program at `path` with the parameter block `block`, past the hook:
// 0 when the program ran, else 10000h | DOS's error.
std::uint32_t ExecProgram(const char* path, const void* block);

// The C++ side's, called from start.S: the stand-in's start (its exit status), a service of
// the firmware called by the program, and each DOS call of the program, before and after DOS.
int FirmwareMain();
std::uint16_t FirmwareService(std::uint32_t service, FarPointer words);
[[noreturn]] void ProgramRanAway();
void DosBefore();
void DosAfter();
}
