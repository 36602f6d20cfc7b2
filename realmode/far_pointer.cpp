// Far addresses in real mode (platform/far_pointer.h) and copies through them. The program is
// a .COM, so its code, data and stack share one segment, which CS, DS, ES and SS all hold.
#include <cstdint>

#include "platform/far_pointer.h"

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
