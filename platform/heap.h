// The program's heap: the photo reader's IFD blocks are the only things it holds.
#pragma once

#include <cstdint>

// What the program's heap holds at the most, in bytes, as on the camera: blocks alive at once
// never add up to more.
constexpr std::uint32_t HeapCapacity = 16384;

// C linkage for both: the emulator finds them by these names in the real-mode build's map, to
// trace the heap.

// A block of `size` bytes, or a null pointer when the heap cannot give one that large.
extern "C" void* HeapAllocate(std::uint32_t size);

// Gives back a block that HeapAllocate returned.
extern "C" void HeapRelease(void* block);
