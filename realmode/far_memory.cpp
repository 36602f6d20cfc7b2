// The program's side of the firmware's door in real mode: interrupt FFh, far addresses and
// copies through them. The program is a .COM, so its code, data and stack share one segment,
// which CS, DS, ES and SS all hold.
#include <cstdint>

#include "platform/far_pointer.h"
#include "platform/host_interrupt.h"

extern "C" void eventCallbackFar();  // realmode/start.S; a far routine, never called from here

namespace {

std::uint16_t ProgramSegment()
{
    std::uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

std::uint16_t NearOffset(const void* object)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace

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

FarPointer EventCallbackEntry()
{
    std::uint16_t codeSegment;
    asm("movw %%cs, %0" : "=r"(codeSegment));
    return FarPointer{NearOffset(reinterpret_cast<const void*>(&eventCallbackFar)), codeSegment};
}

FarPointer FarPointerTo(const void* object)
{
    return FarPointer{NearOffset(object), ProgramSegment()};
}

void FarCopyIn(void* to, FarPointer from, std::uint16_t size)
{
    std::uint32_t source = from.offset;
    void* target = to;
    std::uint32_t count = size;
    asm volatile("pushw %%ds\n\t"
                 "movw %w[segment], %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : [segment] "r"(from.segment)
                 : "memory");
}

void FarCopyOut(FarPointer to, const void* from, std::uint16_t size)
{
    const void* source = from;
    std::uint32_t target = to.offset;
    std::uint32_t count = size;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep movsb\n\t"
                 "popw %%es"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : [segment] "r"(to.segment)
                 : "memory");
}
