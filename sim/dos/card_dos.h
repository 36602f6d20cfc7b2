// DOS answered from the card at the register level: interrupt 21h as a real-mode program makes
// it, its registers in and out, its names, buffers and search blocks in the program's memory
// (sim::Machine), each call carried out on a sim::Card. Written against no emulator's registers,
// so that any processor emulator that traps interrupt 21h answers it with this; lumivard-x86's
// libx86emu does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/far_pointer.h"
#include "sim/camera/machine.h"
#include "sim/card/card.h"

namespace sim {

// The registers that an interrupt 21h call takes and answers in, copied from the emulator's and
// back. Only these: the program's calls read and write no others.
struct DosRegisters {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t ds = 0;
    bool carry = false;  // set: the call failed, and AX holds DOS's error code

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    void SetAl(std::uint8_t value) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | value); }
};

class CardDos {
public:
    // The program's memory is `machine`'s; until the program sets its own, the disk transfer area
    // is `transferArea`, the one in its program segment prefix.
    CardDos(Card& card, Machine& machine, FarPointer transferArea);

    // Carries out the call in `registers` and leaves DOS's answer in them. A call the card does
    // not answer, or one that hands DOS memory the program does not have, is a fault. True for
    // the call that ends the program (function 4Ch), its exit status in AL.
    bool Call(DosRegisters& registers);

    // A firmware that searches its own files between the program's calls sets the area to its
    // own; a search of the program's that finds it there is a fault.
    void TakeTransferArea(FarPointer firmwareArea);

private:
    // The NUL-terminated DOS name at DS:DX.
    std::string NameAt(const DosRegisters& registers);
    // Ends a call: the carry flag and AX as DOS leaves them for this error code.
    static void Answer(DosRegisters& registers, std::uint16_t error);

    void Search(DosRegisters& registers);
    void Open(DosRegisters& registers);
    void Seek(DosRegisters& registers);
    void Read(DosRegisters& registers);
    void Write(DosRegisters& registers);

    Card& card_;
    Machine& machine_;
    FarPointer transferArea_;
    FarPointer firmwareArea_{0, 0};
    bool firmwareAreaTaken_ = false;
};

}  // namespace sim
