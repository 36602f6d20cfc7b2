// The DOS file services of platform/dos.h through interrupt 21h. Paths, patterns, buffers and
// the search block lie in the program's one segment, which DS names.
#include <cstdint>

#include "platform/dos.h"

namespace {

// The registers a call passes and gets back. DOS keeps every other register.
struct DosRegisters {
    std::uint16_t ax;
    std::uint16_t bx;
    std::uint16_t cx;
    std::uint16_t dx;
};

// Interrupt 21h. DOS sets the carry flag when the call failed, with the error code in AX.
std::uint16_t CallDos(DosRegisters& registers)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(registers.ax), "+b"(registers.bx), "+c"(registers.cx),
                   "+d"(registers.dx), "=@ccc"(failed)
                 :
                 : "memory");
    return failed ? registers.ax : 0;
}

std::uint16_t Near(const void* object)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

// The disk transfer area as the program last set it; DOS's own (in the PSP) until then.
DosFindBlock* transferArea = nullptr;

// AH = 1Ah: where DOS keeps the state of a search and writes what it finds. Searches may take
// turns, each in its own block, so the area is set whenever the block changes, and only then:
// nothing but these calls moves it.
void UseTransferArea(DosFindBlock* block)
{
    if (block == transferArea) {
        return;
    }
    DosRegisters registers{DosAx(DosSetTransferAreaFunction), 0, 0, Near(block)};
    CallDos(registers);
    transferArea = block;
}

}  // namespace

void DosSetDrive(std::uint8_t drive)
{
    DosRegisters registers{DosAx(DosSetDriveFunction), 0, 0, drive};
    CallDos(registers);
}

std::uint16_t DosChangeDir(const char* path)
{
    DosRegisters registers{DosAx(DosChangeDirFunction), 0, 0, Near(path)};
    return CallDos(registers);
}

std::uint16_t DosFindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    UseTransferArea(block);
    DosRegisters registers{DosAx(DosFindFirstFunction), 0, attributes, Near(pattern)};
    return CallDos(registers);
}

std::uint16_t DosFindNext(DosFindBlock* block)
{
    UseTransferArea(block);
    DosRegisters registers{DosAx(DosFindNextFunction), 0, 0, 0};
    return CallDos(registers);
}

std::uint16_t DosOpen(const char* path, std::uint16_t* handle)
{
    DosRegisters registers{DosAx(DosOpenFunction), 0, 0, Near(path)};
    const std::uint16_t error = CallDos(registers);
    if (error == 0) {
        *handle = registers.ax;
    }
    return error;
}

std::uint16_t DosSeek(std::uint16_t handle, std::uint32_t offset)
{
    DosRegisters registers{DosAx(DosSeekFunction), handle, static_cast<std::uint16_t>(offset >> 16),
                           static_cast<std::uint16_t>(offset)};
    return CallDos(registers);
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t size,
                      std::uint16_t* bytesRead)
{
    DosRegisters registers{DosAx(DosReadFunction), handle, size, Near(buffer)};
    const std::uint16_t error = CallDos(registers);
    if (error == 0) {
        *bytesRead = registers.ax;
    }
    return error;
}

void DosClose(std::uint16_t handle)
{
    DosRegisters registers{DosAx(DosCloseFunction), handle, 0, 0};
    CallDos(registers);
}
