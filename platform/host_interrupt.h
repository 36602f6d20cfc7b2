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

// Far calls of a firmware entry point, one function for each number of words pushed. `slot` is
// where the firmware keeps the entry point, a slot of its service table: it is read there at
// every call, since the firmware may move an entry point while the program runs. word0 is
// pushed first; the entry point removes the words; the result is AX.
//
// What a call relies on is the 16-bit far-call convention and no more: the entry point keeps
// SS:SP, DS, SI, DI and BP and leaves its result in AX. It may change everything else: the upper
// half of every 32-bit register (ESP's and EBP's too), BX, CX, DX, ES, FS, GS and the flags, the
// direction flag among them. So nothing of the caller's outlives a call in a register, but for
// the three words that a walk hands through one (FarCallWalk).
std::uint16_t HostFarCall0(FarPointer slot);
std::uint16_t HostFarCall1(FarPointer slot, std::uint16_t word0);
std::uint16_t HostFarCall2(FarPointer slot, std::uint16_t word0, std::uint16_t word1);
std::uint16_t HostFarCall4(FarPointer slot, std::uint16_t word0, std::uint16_t word1,
                           std::uint16_t word2, std::uint16_t word3);

// A six-word call made ready: the entry point's slot and words 2 to 5, for a run of calls that
// differ only in their first two words (the dots of a line). The words come in pairs, each a
// doubleword with the word pushed first in its high half: one 32-bit push puts a pair on the
// stack as two 16-bit pushes would. The one service that takes six words, HostFillRect, hands
// the firmware no memory of the program's to read or write.
struct FarCall6 {
    std::uint32_t pairs[2];  // words 2 and 3, then 4 and 5
    FarPointer slot;
};

constexpr std::uint32_t FarCallPair(std::uint16_t first, std::uint16_t second)
{
    return static_cast<std::uint32_t>(first) << 16 | second;
}

// What a walk that calls the firmware at each step carries through its calls: the two words
// that change from call to call, pushed as words 0 and 1, and one more of its own. They ride
// through a call in SI, DI and BP, which the firmware keeps, so the walk's state stays in
// registers from one call to the next.
struct FarCallWalk {
    std::uint16_t word0;
    std::uint16_t word1;
    std::int16_t carried;
};

// Makes `call` the six-word call that HostFarCall6 makes from now on.
void HostPrepareFarCall6(const FarCall6& call);

// The prepared six-word call with words 0 and 1 from `walk`, which comes back as it went.
std::uint16_t HostFarCall6(FarCallWalk& walk);

// The far address that the firmware calls to reach EventCallback. The far routine there assumes
// nothing of the registers it is called with but SS:SP and its arguments on that stack, and
// returns as a far routine of the convention above returns: SS:SP, DS, SI, DI and BP as it found
// them, its 8 bytes of arguments removed.
FarPointer EventCallbackEntry();

// Defined by the program, called by the firmware inside HostPollInput with the firmware's event
// record and the result pointer that the poll was given. Returns 0. C linkage: the real-mode
// build's far routine calls it by this name.
extern "C" std::uint16_t EventCallback(FarPointer eventRecord, FarPointer result);
