#include "sim/dos/card_dos.h"

#include <algorithm>
#include <iostream>

#include "platform/dos.h"
#include "sim/camera/fault.h"
#include "sim/camera/trace.h"

namespace sim {

namespace {

// The longest DOS path, its NUL included.
constexpr std::size_t DosNameLimit = 128;

// Standard output and standard error: the console, which DOS writes for the program.
constexpr std::uint16_t StandardOutputHandle = 1;
constexpr std::uint16_t StandardErrorHandle = 2;

}  // namespace

CardDos::CardDos(Card& card, Machine& machine, FarPointer transferArea)
    : card_(card), machine_(machine), transferArea_(transferArea)
{
}

void CardDos::TakeTransferArea(FarPointer firmwareArea)
{
    transferArea_ = firmwareArea;
    firmwareArea_ = firmwareArea;
    firmwareAreaTaken_ = true;
}

std::string CardDos::NameAt(const DosRegisters& registers)
{
    FarPointer at{registers.dx, registers.ds};
    std::string name;
    for (;;) {
        const auto* byte = static_cast<const char*>(machine_.Resolve(at, 1));
        if (byte == nullptr || name.size() + 1 >= DosNameLimit) {
            Fault("the program handed DOS a name that does not end within " + std::to_string(DosNameLimit) +
                  " bytes of its memory");
        }
        if (*byte == '\0') {
            return name;
        }
        name += *byte;
        at = FarPointerAdd(at, 1);
    }
}

void CardDos::Answer(DosRegisters& registers, std::uint16_t error)
{
    registers.carry = error != 0;
    if (error != 0) {
        registers.ax = error;
    }
}

bool CardDos::Call(DosRegisters& registers)
{
    switch (registers.ah()) {
    case DosSetDriveFunction:
        card_.SetDrive(static_cast<std::uint8_t>(registers.dx));
        registers.SetAl(DosDriveD + 1);  // the number of drives: the card's D: is the last
        return false;
    case DosSetTransferAreaFunction:
        transferArea_ = FarPointer{registers.dx, registers.ds};
        return false;
    case DosChangeDirFunction:
        Answer(registers, card_.ChangeDir(NameAt(registers).c_str()));
        return false;
    case DosFindFirstFunction:
    case DosFindNextFunction:
        Search(registers);
        return false;
    case DosOpenFunction:
        Open(registers);
        return false;
    case DosSeekFunction:
        Seek(registers);
        return false;
    case DosReadFunction:
        Read(registers);
        return false;
    case DosCloseFunction:
        card_.Close(registers.bx);
        Answer(registers, 0);
        return false;
    case DosWriteFunction:
        Write(registers);
        return false;
    case DosExitFunction:
        return true;
    default:
        Fault("the program called interrupt 21h function " + Hex(registers.ah(), 2) +
              "h, which the card does not answer");
    }
}

// DOS keeps a search in the transfer area, and fills in what it found there.
void CardDos::Search(DosRegisters& registers)
{
    if (firmwareAreaTaken_ && transferArea_.segment == firmwareArea_.segment &&
        transferArea_.offset == firmwareArea_.offset) {
        Fault("the program searched with the disk transfer area that the firmware had set for its own "
              "searches: it must set its own (function 1Ah) before it begins a search");
    }
    auto* block = static_cast<DosFindBlock*>(machine_.Resolve(transferArea_, sizeof(DosFindBlock)));
    if (block == nullptr) {
        Fault("the program's disk transfer area lies outside its memory");
    }
    Answer(registers, registers.ah() == DosFindFirstFunction
                          ? card_.FindFirst(NameAt(registers).c_str(), registers.cx, block)
                          : card_.FindNext(block));
}

void CardDos::Open(DosRegisters& registers)
{
    if (registers.al() != 0) {
        Fault("the program asked DOS to open a file for writing, which the card does not offer");
    }
    std::uint16_t handle = 0;
    const std::uint16_t error = card_.Open(NameAt(registers).c_str(), &handle);
    Answer(registers, error);
    if (error == 0) {
        registers.ax = handle;
    }
}

void CardDos::Seek(DosRegisters& registers)
{
    if (registers.al() != 0) {
        Fault("the program asked DOS to seek from other than the start of a file");
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(registers.cx) << 16 | registers.dx;
    const std::uint16_t error = card_.Seek(registers.bx, offset);
    Answer(registers, error);
    if (error == 0) {
        registers.dx = static_cast<std::uint16_t>(offset >> 16);
        registers.ax = static_cast<std::uint16_t>(offset);
    }
}

void CardDos::Read(DosRegisters& registers)
{
    void* buffer = machine_.Resolve(FarPointer{registers.dx, registers.ds}, registers.cx);
    if (buffer == nullptr) {
        Fault("the program gave DOS a buffer that lies outside its memory");
    }
    std::uint16_t arrived = 0;
    const std::uint16_t error = card_.Read(registers.bx, buffer, registers.cx, &arrived);
    Answer(registers, error);
    if (error == 0) {
        registers.ax = arrived;
    }
}

// The console only: standard output and standard error go to the runner's standard error, whose
// standard output may hold the trace. The card is not written.
void CardDos::Write(DosRegisters& registers)
{
    if (registers.bx != StandardOutputHandle && registers.bx != StandardErrorHandle) {
        Answer(registers, DosErrorBadHandle);
        return;
    }
    const auto* text = static_cast<const char*>(machine_.Resolve(FarPointer{registers.dx, registers.ds}, registers.cx));
    if (text == nullptr) {
        Fault("the program gave DOS a text that lies outside its memory");
    }
    std::string line(text, registers.cx);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    Answer(registers, 0);
    registers.ax = registers.cx;
}

}  // namespace sim
