// Far addresses in real mode (platform/far_pointer.h) and copies through them. The program is
// a .COM, so its code, data and stack share one segment, which CS, DS, ES and SS all hold.
#include <cstdint>

#include "dos16/far_copy.h"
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
    dos16::FarCopyFrom(to, from.segment, from.offset, size);
}

void FarCopyOut(FarPointer to, const void* from, std::uint16_t size)
{
    dos16::FarCopyTo(to.segment, to.offset, from, size);
}
