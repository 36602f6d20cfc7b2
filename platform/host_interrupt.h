// The firmware's door: interrupt FFh and far calls into its service tables.
//
// Discovery asks interrupt FFh once per table; an entry point is called far with 16-bit words
// pushed in the order given, and removes them itself. The firmware calls back into the program
// through one far routine, the event callback.
#pragma once

#include <cstdint>

#include "platform/far_pointer.h"

constexpr std::uint8_t HostServiceInterruptNumber = 0xFF;

// Interrupt FFh with AH = tableIndex and no other register set: the table's address, from DS:DX.
FarPointer HostServiceInterrupt(std::uint8_t tableIndex);

// Far call to a firmware entry point. words[0] is pushed first. The result is AX. C linkage:
// the real-mode build writes it in assembly under this name.
extern "C" std::uint16_t HostFarCall(FarPointer entry, const std::uint16_t* words,
                                     std::uint8_t wordCount);

// The far address that the firmware calls to reach EventCallback.
FarPointer EventCallbackEntry();

// Defined by the program, called by the firmware inside HostPollInput with the firmware's event
// record and the result pointer that the poll was given. Returns 0. C linkage: the real-mode
// build's far routine calls it by this name.
extern "C" std::uint16_t EventCallback(FarPointer eventRecord, FarPointer result);
