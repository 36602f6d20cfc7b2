// The DOS file services of platform/dos.h through interrupt 21h. Paths, patterns, buffers and
// the search block lie in the program's one segment, which DS names.
#include <cstdint>

#include "platform/dos.h"

namespace {

// Interrupt 21h with AX and the registers that a function takes; the result is 0, or the
// error code that DOS gives in AX with the carry flag set. DOS keeps the registers that a
// function does not answer in: AX always changes, and DX only in a seek (the new position),
// which passes all four.
std::uint16_t CallDos(std::uint16_t& ax)
{
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : : "memory");
    return failed ? ax : 0;
}

std::uint16_t CallDos(std::uint16_t& ax, std::uint16_t dx)
{
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(dx) : "memory");
    return failed ? ax : 0;
}

std::uint16_t CallDos(std::uint16_t& ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx)
{
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "=@ccc"(failed) : "b"(bx), "c"(cx) : "memory");
    return failed ? ax : 0;
}

std::uint16_t Near(const void* object)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

// The disk transfer area as the program last set it; DOS's own (in the PSP) until then.
DosFindBlock* transferArea = nullptr;

// AH = 1Ah: where DOS keeps the state of a search and writes what it finds.
void SetTransferArea(DosFindBlock* block)
{
    std::uint16_t ax = DosAx(DosSetTransferAreaFunction);
    CallDos(ax, Near(block));
    transferArea = block;
}

}  // namespace

void DosSetDrive(std::uint8_t drive)
{
    std::uint16_t ax = DosAx(DosSetDriveFunction);
    CallDos(ax, drive);
}

std::uint16_t DosChangeDir(const char* path)
{
    std::uint16_t ax = DosAx(DosChangeDirFunction);
    return CallDos(ax, Near(path));
}

// A search begins in the block it is given, whatever has moved the area since the program last
// set it: the firmware, or anything else that searches on the machine, may set its own.
std::uint16_t DosFindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    SetTransferArea(block);
    std::uint16_t ax = DosAx(DosFindFirstFunction);
    return CallDos(ax, 0, attributes, Near(pattern));
}

// A search goes on where it began. Searches may take turns, each in its own block, so the area
// is set again when the block is another than the last one set; the program makes no other call
// between the steps of one search.
std::uint16_t DosFindNext(DosFindBlock* block)
{
    if (block != transferArea) {
        SetTransferArea(block);
    }
    std::uint16_t ax = DosAx(DosFindNextFunction);
    return CallDos(ax);
}

std::uint16_t DosOpen(const char* path, std::uint16_t* handle)
{
    std::uint16_t ax = DosAx(DosOpenFunction);
    const std::uint16_t error = CallDos(ax, Near(path));
    if (error == 0) {
        *handle = ax;
    }
    return error;
}

std::uint16_t DosSeek(std::uint16_t handle, std::uint32_t offset)
{
    std::uint16_t ax = DosAx(DosSeekFunction);
    return CallDos(ax, handle, static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset));
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t size,
                      std::uint16_t* bytesRead)
{
    std::uint16_t ax = DosAx(DosReadFunction);
    const std::uint16_t error = CallDos(ax, handle, size, Near(buffer));
    if (error == 0) {
        *bytesRead = ax;
    }
    return error;
}

void DosClose(std::uint16_t handle)
{
    std::uint16_t ax = DosAx(DosCloseFunction);
    CallDos(ax, handle, 0, 0);
}
