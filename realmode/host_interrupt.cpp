// The firmware's door in real mode (platform/host_interrupt.h): interrupt FFh and the event
// callback's far address. HostFarCall and the far routine that the firmware calls back,
// eventCallbackFar, are in start.S: they run with stacks and segment registers that the
// compiler knows nothing about.
#include <cstdint>

#include "platform/host_interrupt.h"

extern "C" void eventCallbackFar();  // realmode/start.S; a far routine, never called from here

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
    // The program is a .COM: its code lies in the one segment that CS holds.
    std::uint16_t codeSegment;
    asm("movw %%cs, %0" : "=r"(codeSegment));
    const auto offset = reinterpret_cast<std::uintptr_t>(&eventCallbackFar);
    return FarPointer{static_cast<std::uint16_t>(offset), codeSegment};
}
