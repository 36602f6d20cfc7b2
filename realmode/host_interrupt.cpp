// The firmware's door in real mode (platform/host_interrupt.h): interrupt FFh, the far calls
// into the service tables, and the event callback's far address. The far routine that the
// firmware calls back, eventCallbackFar, is in start.S: it runs with a stack and segment
// registers that the compiler knows nothing about.
//
// A far call pushes its words, loads ES with the table's segment and calls through the slot
// itself (LCALL ES:[BX]), so the entry point is read from the table at every call. The firmware
// keeps SS:SP, DS, SI, DI and BP, as far routines do, and nothing else: each call tells the
// compiler that all seven general registers change (as outputs, SI, DI and BP among them, so
// that the compiler keeps nothing of its own in their upper halves), and gives ESP back the zero
// upper half that the compiler's 32-bit stack addressing needs. ES and the direction flag are
// left as the firmware left them: the program's own string instructions set both themselves,
// and the compiler emits none (a test reads the .COM for it). The words come in registers or as
// constants, never from the stack, whose offsets the pushes move.
#include <cstdint>

#include "platform/host_interrupt.h"

extern "C" void eventCallbackFar();  // realmode/start.S; a far routine, never called from here

// The six-word call that HostFarCall6 makes, at a fixed address: its pushes address it directly,
// with no register to spare for a pointer to it.
extern "C" FarCall6 preparedFarCall6 asm("preparedFarCall6");
FarCall6 preparedFarCall6;

// After a far call: the firmware kept SP but may have changed the upper half of ESP.
#define ZERO_ESP_HIGH "movzwl %%sp, %%esp"

FarPointer HostServiceInterrupt(std::uint8_t tableIndex)
{
    // AH = the index and nothing else set. The answer comes in DS:DX, so DS is the program's
    // again before anything else is read. The firmware is held to the far routines' convention
    // here too: all but SS:SP, SI, DI and BP may come back changed.
    std::uint16_t ax = static_cast<std::uint16_t>(tableIndex << 8);
    std::uint16_t offset;
    std::uint32_t bx;
    std::uint32_t cx;
    std::uint32_t si;
    std::uint32_t di;
    register std::uint32_t bp asm("ebp");
    asm volatile("pushw %%ds\n\t"
                 "int $0xff\n\t"
                 "movw %%ds, %%ax\n\t"
                 "popw %%ds\n\t"
                 ZERO_ESP_HIGH
                 : "+a"(ax), "=d"(offset), "=b"(bx), "=c"(cx), "=S"(si), "=D"(di), "=r"(bp)
                 :
                 : "cc", "memory");
    return FarPointer{offset, ax};
}

// The registers a call gives back changed, as its outputs: AX (the result), BX (the slot's offset
// on the way in), and CX, DX, SI, DI and BP, whose values the compiler then takes for unknown.
#define FAR_CALL_OUTPUTS "=a"(result), "+b"(bx), "=c"(cx), "=d"(dx), "=S"(si), "=D"(di), "=r"(bp)
#define FAR_CALL_REGISTERS                                                                         \
    std::uint16_t result;                                                                          \
    std::uint32_t bx = slot.offset;                                                                \
    std::uint32_t cx;                                                                              \
    std::uint32_t dx;                                                                              \
    std::uint32_t si;                                                                              \
    std::uint32_t di;                                                                              \
    register std::uint32_t bp asm("ebp")

std::uint16_t HostFarCall0(FarPointer slot)
{
    FAR_CALL_REGISTERS;
    asm volatile("movw %[segment], %%es\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 ZERO_ESP_HIGH
                 : FAR_CALL_OUTPUTS
                 : [segment] "rm"(slot.segment)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall1(FarPointer slot, std::uint16_t word0)
{
    FAR_CALL_REGISTERS;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 ZERO_ESP_HIGH
                 : FAR_CALL_OUTPUTS
                 : [segment] "rm"(slot.segment), [word0] "ri"(word0)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall2(FarPointer slot, std::uint16_t word0, std::uint16_t word1)
{
    FAR_CALL_REGISTERS;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "pushw %[word1]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 ZERO_ESP_HIGH
                 : FAR_CALL_OUTPUTS
                 : [segment] "rm"(slot.segment), [word0] "ri"(word0), [word1] "ri"(word1)
                 : "cc", "memory");
    return result;
}

std::uint16_t HostFarCall4(FarPointer slot, std::uint16_t word0, std::uint16_t word1,
                           std::uint16_t word2, std::uint16_t word3)
{
    FAR_CALL_REGISTERS;
    asm volatile("movw %[segment], %%es\n\t"
                 "pushw %[word0]\n\t"
                 "pushw %[word1]\n\t"
                 "pushw %[word2]\n\t"
                 "pushw %[word3]\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 ZERO_ESP_HIGH
                 : FAR_CALL_OUTPUTS
                 : [segment] "rm"(slot.segment), [word0] "ri"(word0), [word1] "ri"(word1),
                   [word2] "ri"(word2), [word3] "ri"(word3)
                 : "cc", "memory");
    return result;
}

void HostPrepareFarCall6(const FarCall6& call)
{
    preparedFarCall6 = call;
}

// The only six-word service, HostFillRect, reads none of the program's memory and writes none:
// the call reads the prepared call, and the compiler may keep all else where it was. Words 0 and
// 1 are pushed from SI and DI, where the walk keeps them, and its third word stays in BP; words 2
// to 5 go as two 32-bit pushes, and one LES takes the slot's offset and segment together.
std::uint16_t HostFarCall6(FarCallWalk& walk)
{
    std::uint16_t result;
    std::uint32_t bx;
    std::uint32_t cx;
    std::uint32_t dx;
    register std::int16_t carried asm("bp") = walk.carried;
    asm volatile("pushw %%si\n\t"
                 "pushw %%di\n\t"
                 "pushl preparedFarCall6\n\t"
                 "pushl preparedFarCall6+4\n\t"
                 "lesw preparedFarCall6+8, %%bx\n\t"
                 "lcallw *%%es:(%%bx)\n\t"
                 ZERO_ESP_HIGH
                 : "=a"(result), "=b"(bx), "=c"(cx), "=d"(dx), "+S"(walk.word0), "+D"(walk.word1),
                   "+r"(carried)
                 : "m"(preparedFarCall6)
                 : "cc");
    walk.carried = carried;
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
