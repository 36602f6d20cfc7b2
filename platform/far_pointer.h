// Far addresses: how the program names memory to the firmware.
//
// The firmware lives in other segments than the program, so every address that crosses to it
// (a service table, an entry point, the event record, the palette, a text block and its text) is
// a segment:offset pair. The program never dereferences one itself: it copies through these.
#pragma once

#include <cstdint>

// As the firmware stores it in memory: offset, then segment.
struct FarPointer {
    std::uint16_t offset;
    std::uint16_t segment;
};

// The same segment, `bytes` further on (the offset wraps inside the segment, as in real mode).
inline FarPointer FarPointerAdd(FarPointer base, std::uint16_t bytes)
{
    return FarPointer{static_cast<std::uint16_t>(base.offset + bytes), base.segment};
}

// The far address of an object of the program's own (its data, its stack).
FarPointer FarPointerTo(const void* object);

// Copies `size` bytes from a far address into the program's memory.
void FarCopyIn(void* to, FarPointer from, std::uint16_t size);

// Copies `size` bytes from the program's memory to a far address.
void FarCopyOut(FarPointer to, const void* from, std::uint16_t size);
