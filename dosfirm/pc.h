// The PC under the firmware: far memory, interrupts 21h, 10h and 16h, and the firmware's own
// files. A far address is a FarPointer (platform/far_pointer.h), as the program names memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/far_pointer.h"

extern "C" {

// The registers of an interrupt call, as start.S loads and stores them.
struct Registers {
    std::uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

void CallDos(Registers* registers);       // interrupt 21h (DOS's own handler once hooked)
void CallVideo(Registers* registers);     // interrupt 10h
void CallKeyboard(Registers* registers);  // interrupt 16h

// The program's event callback, called far (start.S).
std::uint16_t CallEventCallback(FarPointer routine, FarPointer record, FarPointer result);
}

namespace dosfirm {

constexpr std::uint16_t CarryFlag = 0x0001;

std::uint16_t OwnSegment();
std::uint16_t NearOffset(const void* object);
// The far address of an object of the firmware's own.
FarPointer FarTo(const void* object);
// The far address of byte `linear` of a block that starts at paragraph `segment`.
FarPointer FarInBlock(std::uint16_t segment, std::uint32_t linear);

// Copies between far memory and the firmware's own (dos16/far_copy.h).
void FarRead(void* to, FarPointer from, std::uint16_t size);
void FarWrite(FarPointer to, const void* from, std::uint16_t size);
void FarFill(FarPointer to, std::uint8_t value, std::uint16_t size);
void FarCopy(FarPointer to, FarPointer from, std::uint16_t size);
void PortOut(std::uint16_t port, std::uint8_t value);

// DOS calls of the firmware's own. While the program runs, its process is DOS's current one;
// these make the firmware's process current for the call, so that its files stay its own and
// the program's handles are numbered as if the firmware had none.
void SetProgramRunning(bool running);
// Interrupt 21h as the firmware's process; false when DOS set the carry flag.
bool DosAsFirmware(Registers* registers);

// A block of `paragraphs` of DOS memory for the firmware: its segment, or 0 when DOS has none.
std::uint16_t AllocateDosMemory(std::uint16_t paragraphs);

// Files: a handle, or -1.
int CreateFile(const char* path);
int OpenFile(const char* path, std::uint8_t mode);
// Reads up to `size` bytes; the count read, or -1.
int ReadFile(int handle, void* buffer, std::uint16_t size);
bool WriteFile(int handle, FarPointer from, std::uint16_t size);
void CloseFile(int handle);

// Writes a text to the standard output (the screen, unless redirected).
void PrintLine(const char* text);

}  // namespace dosfirm
