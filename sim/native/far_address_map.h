// The far-address map of the desktop: segment:offset names for the memory of the program and
// of the firmware.
//
// The program hands the firmware far pointers (its stack, its data) and the firmware hands the
// program far pointers (its tables, its event record). On the desktop both sides live in one
// flat address space, so the simulated camera keeps a small map: each window of up to 64 KiB of
// the program's memory gets a segment number of its own, and the firmware's own areas sit at
// fixed segments. Far pointers then resolve back to real memory, and a pointer nobody named is
// caught instead of followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/far_pointer.h"
#include "sim/camera/machine.h"

namespace sim {

// The program's code: its one far routine, the event callback, which the firmware calls at this
// address (EventCallbackEntry).
constexpr std::uint16_t ProgramCodeSegment = 0xE000;
constexpr FarPointer EventCallbackAddress{0, ProgramCodeSegment};

class FarAddressMap {
public:
    // The one map of the process.
    static FarAddressMap& Instance();

    // A far name for a byte of the program's memory.
    FarPointer Name(const void* object);

    // Places one of the firmware's areas at a segment of its own.
    void MapFirmwareSegment(std::uint16_t segment, void* base, std::size_t size);

    // The memory that `size` bytes at `pointer` stand for, or nullptr when no one named them.
    void* Resolve(FarPointer pointer, std::size_t size);

private:
    struct Window {
        std::uintptr_t base;
    };
    struct FirmwareArea {
        std::uint16_t segment;
        unsigned char* base;
        std::size_t size;
    };

    std::vector<Window> windows_;
    std::vector<FirmwareArea> firmware_;
};

}  // namespace sim
