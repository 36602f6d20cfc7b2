// The program's heap in real mode: an arena in the program's own segment, handed out first fit.
//
// A request succeeds exactly when the blocks alive at once, the new one included, add up to at
// most HeapCapacity bytes, which is the rule the simulated camera applies; the bookkeeping
// lives beside the arena rather than in it, so that it takes none of that room. The photo reader
// gives its blocks back in the reverse order of taking them, so the arena never fragments and
// first fit always finds the room that the rule promises.
#include <cstdint>

#include "platform/heap.h"

namespace {

// The reader holds at most three blocks at once (IFD0, the Exif IFD, the maker note).
constexpr std::uint8_t MaxBlocks = 8;

struct Block {
    std::uint16_t start;   // offset in the arena
    std::uint16_t length;  // bytes taken in the arena
    std::uint16_t size;    // bytes asked for
};

}  // namespace

// A block of no bytes still takes one, so that every block has an address of its own: hence
// one spare byte per block. Nothing reads a block before the reader has written it, so the
// arena is not zeroed at the start (.noinit). C linkage: scripts/build-dos.sh finds it by this
// name in the map.
extern "C" {
__attribute__((section(".noinit.heapArena"))) std::uint8_t heapArena[HeapCapacity + MaxBlocks];
}

namespace {

// In arena order.
Block blocks[MaxBlocks];
std::uint8_t blockCount;
std::uint32_t liveBytes;

}  // namespace

void* HeapAllocate(std::uint32_t size)
{
    if (size > HeapCapacity - liveBytes || blockCount == MaxBlocks) {
        return nullptr;
    }
    const auto length = static_cast<std::uint16_t>(size == 0 ? 1 : size);
    std::uint16_t start = 0;
    std::uint8_t index = 0;
    for (; index < blockCount; ++index) {
        if (blocks[index].start - start >= length) {
            break;
        }
        start = static_cast<std::uint16_t>(blocks[index].start + blocks[index].length);
    }
    if (index == blockCount && sizeof heapArena - start < length) {
        return nullptr;
    }
    for (std::uint8_t moved = blockCount; moved > index; --moved) {
        blocks[moved] = blocks[moved - 1];
    }
    blocks[index] = Block{start, length, static_cast<std::uint16_t>(size)};
    ++blockCount;
    liveBytes += size;
    return heapArena + start;
}

// A pointer that HeapAllocate did not hand out is left alone.
void HeapRelease(void* block)
{
    for (std::uint8_t index = 0; index < blockCount; ++index) {
        if (heapArena + blocks[index].start != block) {
            continue;
        }
        liveBytes -= blocks[index].size;
        --blockCount;
        for (std::uint8_t moved = index; moved < blockCount; ++moved) {
            blocks[moved] = blocks[moved + 1];
        }
        return;
    }
}
