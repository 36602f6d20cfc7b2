// Copies between a .COM's own segment, which DS names, and memory in any other segment: how both
// .COM files (the program and the firmware stand-in for DOS PCs) reach what lies outside their
// 64 KiB. The far side is given as its segment and offset. Each copy sets the segment registers
// and the direction flag that its string instruction uses, whatever a far call left in them, and
// gives ES back.
#pragma once

#include <cstdint>

namespace dos16 {

// `size` bytes from segment:offset into the .COM's own memory.
inline void FarCopyFrom(void* to, std::uint16_t segment, std::uint16_t offset, std::uint16_t size)
{
    std::uint32_t source = offset;
    void* target = to;
    std::uint32_t count = size;
    asm volatile("pushw %%es\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es\n\t"
                 "pushw %%ds\n\t"
                 "movw %w[segment], %%ds\n\t"
                 "cld\n\t"
                 "rep movsb\n\t"
                 "popw %%ds\n\t"
                 "popw %%es"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : [segment] "r"(segment)
                 : "memory");
}

// `size` bytes from the .COM's own memory to segment:offset.
inline void FarCopyTo(std::uint16_t segment, std::uint16_t offset, const void* from, std::uint16_t size)
{
    const void* source = from;
    std::uint32_t target = offset;
    std::uint32_t count = size;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "cld\n\t"
                 "rep movsb\n\t"
                 "popw %%es"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : [segment] "r"(segment)
                 : "memory");
}

}  // namespace dos16
