// The firmware's door in real mode (platform/host_interrupt.h): interrupt FFh, the far calls
// into the service tables, and the event callback's far address. The far routine that the
// firmware calls back, eventCallbackFar, is in start.S: it runs with a stack and segment
// registers that the compiler knows nothing about.
//
// A far call pushes its words, loads ES with the table's segment and calls through the slot
// itself (LCALL ES:[BX]), so the entry point is read from the table at every call. The firmware's
// entry points keep SI, DI, BP, DS and SS:SP, as far routines do, and, being 16-bit code, leave
// the upper halves of the 32-bit registers alone; they need not keep AX, BX, CX, DX or ES. So
// each call tells the compiler that EAX, EBX, ECX and EDX change (as outputs, so that the words
// may come in them), and gives ES back its value, DS, on which the compiler's string instructions
// rely. Nothing else is saved. The words come in registers or as constants, never from the
// stack, whose offsets the pushes move.
#include <cstdint>

#include "platform/dos.h"
#include "platform/host_interrupt.h"

extern "C" void eventCallbackFar();  // realmode/start.S; a far routine, never called from here
extern "C" int ProgramEntry();       // app/main_loop.cpp

namespace {

// A far pointer whose segment is the program's own, DS, set at the start: after a far call,
// one LES from it gives ES back the program's segment, with junk in BX, which the call has
// lost anyway.
FarPointer programSelf;

#define RESTORE_ES "lesw %[self], %%bx"

// The vector of interrupt FFh, in the interrupt table at 0000:0000.
constexpr std::uint16_t ServiceVectorOffset = HostServiceInterruptNumber * 4;
constexpr std::uint8_t IretOpcode = 0xCF;

// Whether interrupt FFh leads anywhere: a plain DOS leaves the vector empty (0000:0000) or
// pointing at a bare IRET.
bool ServiceInterruptAnswers()
{
    std::uint16_t offset;
    std::uint16_t segment;
    std::uint8_t first;
    asm volatile("pushw %%es\n\t"
                 "xorw %%bx, %%bx\n\t"
                 "movw %%bx, %%es\n\t"
                 "lesw %%es:%c[vector], %%bx\n\t"
                 "movw %%es, %[segment]\n\t"
                 "movb %%es:(%%bx), %[first]\n\t"
                 "popw %%es"
                 : "=&b"(offset), [segment] "=&r"(segment), [first] "=&q"(first)
                 : [vector] "i"(ServiceVectorOffset)
                 : "memory");
    return (offset != 0 || segment != 0) && first != IretOpcode;
}

// Standard output, whatever it has been redirected to.
constexpr std::uint16_t StandardOutput = 1;

void SayOnStandardOutput(const char* text, std::uint16_t length)
{
    std::uint16_t ax = DosAx(DosWriteFunction);
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "b"(StandardOutput), "c"(length), "d"(text)
                 : "cc", "memory");
}

}  // namespace

// The program's start on the camera (start.S calls it): the program proper, once it is clear
// that a firmware answers interrupt FFh. Exit status 1 without one.
extern "C" int StartOnCamera()
{
    asm("movw %%ds, %0" : "=r"(programSelf.segment));
    if (!ServiceInterruptAnswers()) {
        static const char message[] = "lumivard: needs the camera's firmware (interrupt FFh), "
                                      "which this machine lacks\r\n";
        SayOnStandardOutput(message, sizeof message - 1);
        return 1;
    }
    return ProgramEntry();
}

FarPointer HostServiceInterrupt(std::uint8_t tableIndex)
{
    // AH = the index and nothing else set. The answer comes in DS:DX, so DS is the program's
    // again before anything else is read; ES is kept too, which the compiler takes to equal DS.
    std::uint16_t ax = static_cast<std::uint16_t>(tableIndex << 8);
    std::uint16_t offset;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "int $0xff\n\t"
                 "movw %%ds, %%ax\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax), "=d"(offset)
                 :
                 : "ebx", "ecx", "esi", "edi", "cc", "memory");
    return FarPointer{offset, ax};
}

std::uint16_t HostFarCall0(FarPointer slot)
{
    std::uint16_t result;
    std::uint32_t bx = slot.offset;
    std::uint32_t cx;
    std::uint32_t dx;
    asm volatile("movw %[segment], %%es\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 RESTORE_ES
                 : "=a"(result), "+b"(bx), "=c"(cx), "=d"(dx)
                 : [segment] "rm"(slot.segment), [self] "m"(programSelf)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall1(FarPointer slot, std::uint16_t word0)
{
    std::uint16_t result;
    std::uint32_t bx = slot.offset;
    std::uint32_t cx;
    std::uint32_t dx;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 RESTORE_ES
                 : "=a"(result), "+b"(bx), "=c"(cx), "=d"(dx)
                 : [segment] "rm"(slot.segment), [self] "m"(programSelf), [word0] "ri"(word0)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall2(FarPointer slot, std::uint16_t word0, std::uint16_t word1)
{
    std::uint16_t result;
    std::uint32_t bx = slot.offset;
    std::uint32_t cx;
    std::uint32_t dx;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "pushw %[word1]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 RESTORE_ES
                 : "=a"(result), "+b"(bx), "=c"(cx), "=d"(dx)
                 : [segment] "rm"(slot.segment), [self] "m"(programSelf), [word0] "ri"(word0), [word1] "ri"(word1)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall4(FarPointer slot, std::uint16_t word0, std::uint16_t word1,
                           std::uint16_t word2, std::uint16_t word3)
{
    std::uint16_t result;
    std::uint32_t bx = slot.offset;
    std::uint32_t cx;
    std::uint32_t dx;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "pushw %[word1]\n\t"
                 "pushw %[word2]\n\t"
                 "pushw %[word3]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 RESTORE_ES
                 : "=a"(result), "+b"(bx), "=c"(cx), "=d"(dx)
                 : [segment] "rm"(slot.segment), [self] "m"(programSelf), [word0] "ri"(word0), [word1] "ri"(word1),
                   [word2] "ri"(word2), [word3] "ri"(word3)
                 : "cc", "memory");
    return result;
}

// The only six-word service, HostFillRect, reads none of the program's memory and writes none:
// the call reads `call`, and the compiler may keep all else in registers across it. Its words
// come in pairs, one 32-bit push each, and one LES takes the slot's offset and segment together.
std::uint16_t HostFarCall6(std::uint16_t word0, std::uint16_t word1, const FarCall6& call)
{
    std::uint16_t result;
    asm volatile("pushw %[word0]\n\t"
                 "pushw %[word1]\n\t"
                 "pushl (%[call])\n\t"
                 "pushl 4(%[call])\n\t"
                 "lesw 8(%[call]), %%bx\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 RESTORE_ES
                 : "=a"(result)
                 : [word0] "ri"(word0), [word1] "ri"(word1), [call] "r"(&call), "m"(call),
                   [self] "m"(programSelf)
                 : "ebx", "ecx", "edx", "cc");
    return result;
}

FarPointer EventCallbackEntry()
{
    // The program is a .COM: its code lies in the one segment that CS holds.
    std::uint16_t codeSegment;
    asm("movw %%cs, %0" : "=r"(codeSegment));
    const auto offset = reinterpret_cast<std::uintptr_t>(&eventCallbackFar);
    return FarPointer{static_cast<std::uint16_t>(offset), codeSegment};
}
