#include "dosfirm/pc.h"

#include <cstring>

#include "dos16/far_copy.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

bool programRunning = false;
std::uint16_t programProcess = 0;  // the running program's process, once asked for

}  // namespace

std::uint16_t OwnSegment()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

std::uint16_t NearOffset(const void* object)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

FarPointer FarTo(const void* object)
{
    return FarPointer{NearOffset(object), OwnSegment()};
}

FarPointer FarInBlock(std::uint16_t segment, std::uint32_t linear)
{
    return FarPointer{static_cast<std::uint16_t>(linear & 0x0F), static_cast<std::uint16_t>(segment + (linear >> 4))};
}

void FarRead(void* to, FarPointer from, std::uint16_t size)
{
    dos16::FarCopyFrom(to, from.segment, from.offset, size);
}

void FarWrite(FarPointer to, const void* from, std::uint16_t size)
{
    dos16::FarCopyTo(to.segment, to.offset, from, size);
}

// The fills and copies move four bytes at a time and the rest one by one: the display memory
// and the VESA window are written in long runs, and on an emulated PC each write to video
// memory costs far more than the instruction.
void FarFill(FarPointer to, std::uint8_t value, std::uint16_t size)
{
    std::uint32_t target = to.offset;
    std::uint32_t longs = size / 4u;
    std::uint32_t bytes = size % 4u;
    const std::uint32_t pattern = value * 0x01010101u;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep stosl\n\t"
                 "movl %[bytes], %%ecx\n\t"
                 "rep stosb\n\t"
                 "popw %%es"
                 : "+D"(target), "+c"(longs)
                 : [segment] "r"(to.segment), "a"(pattern), [bytes] "r"(bytes)
                 : "memory");
}

void FarCopy(FarPointer to, FarPointer from, std::uint16_t size)
{
    std::uint32_t source = from.offset;
    std::uint32_t target = to.offset;
    std::uint32_t longs = size / 4u;
    std::uint32_t bytes = size % 4u;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w[toSegment], %%es\n\t"
                 "movw %w[fromSegment], %%ds\n\t"
                 "rep movsl\n\t"
                 "movl %[bytes], %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+S"(source), "+D"(target), "+c"(longs)
                 : [toSegment] "r"(to.segment), [fromSegment] "r"(from.segment), [bytes] "r"(bytes)
                 : "memory");
}

void PortOut(std::uint16_t port, std::uint8_t value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

void SetProgramRunning(bool running)
{
    programRunning = running;
    programProcess = 0;
}

bool DosAsFirmware(Registers* registers)
{
    registers->ds = registers->ds != 0 ? registers->ds : OwnSegment();
    registers->es = registers->es != 0 ? registers->es : OwnSegment();
    if (programRunning) {
        // The program starts no other, so its process stays the same while it runs.
        if (programProcess == 0) {
            Registers get{DosAx(DosGetProcessFunction), 0, 0, 0, 0, 0, OwnSegment(), OwnSegment(), 0};
            CallDos(&get);
            programProcess = get.bx;
        }
        Registers set{DosAx(DosSetProcessFunction), OwnSegment(), 0, 0, 0, 0, OwnSegment(), OwnSegment(), 0};
        CallDos(&set);
    }
    CallDos(registers);
    if (programRunning) {
        Registers set{DosAx(DosSetProcessFunction), programProcess, 0, 0, 0, 0, OwnSegment(), OwnSegment(), 0};
        CallDos(&set);
    }
    return (registers->flags & CarryFlag) == 0;
}

std::uint16_t AllocateDosMemory(std::uint16_t paragraphs)
{
    Registers allocate{DosAx(DosAllocateMemoryFunction), paragraphs, 0, 0, 0, 0, 0, 0, 0};
    return DosAsFirmware(&allocate) ? allocate.ax : 0;
}

int CreateFile(const char* path)
{
    Registers call{DosAx(DosCreateFunction), 0, 0, NearOffset(path), 0, 0, 0, 0, 0};
    return DosAsFirmware(&call) ? call.ax : -1;
}

int OpenFile(const char* path, std::uint8_t mode)
{
    Registers call{DosAx(DosOpenFunction, mode), 0, 0, NearOffset(path), 0, 0, 0, 0, 0};
    return DosAsFirmware(&call) ? call.ax : -1;
}

int ReadFile(int handle, void* buffer, std::uint16_t size)
{
    Registers call{DosAx(DosReadFunction), static_cast<std::uint16_t>(handle), size, NearOffset(buffer), 0, 0, 0, 0, 0};
    return DosAsFirmware(&call) ? call.ax : -1;
}

bool WriteFile(int handle, FarPointer from, std::uint16_t size)
{
    Registers call{DosAx(DosWriteFunction), static_cast<std::uint16_t>(handle), size, from.offset, 0, 0, from.segment, 0, 0};
    return DosAsFirmware(&call) && call.ax == size;
}

void CloseFile(int handle)
{
    Registers call{DosAx(DosCloseFunction), static_cast<std::uint16_t>(handle), 0, 0, 0, 0, 0, 0, 0};
    DosAsFirmware(&call);
}

void PrintLine(const char* text)
{
    static const char newline[] = "\r\n";
    WriteFile(1, FarTo(text), static_cast<std::uint16_t>(std::strlen(text)));
    WriteFile(1, FarTo(newline), 2);
}

}  // namespace dosfirm
