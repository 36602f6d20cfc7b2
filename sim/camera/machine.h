// The machine the program runs on, as the firmware sees it: memory named by far pointers, and
// the program's far routines to call back. Natively the program shares the simulator's address
// space (sim/native/native_machine.h); under emulation its memory is the emulated machine's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/far_pointer.h"

namespace sim {

// Segments the firmware's own memory and entry points live at.
constexpr std::uint16_t FirmwareTableSegment = 0xF000;
constexpr std::uint16_t FirmwareCodeSegment = 0xF100;
constexpr std::uint16_t FirmwareDataSegment = 0xF200;

class Machine {
public:
    virtual ~Machine() = default;

    // The memory that `size` bytes at `pointer` stand for, or nullptr when they are not memory
    // the program may reach.
    virtual void* Resolve(FarPointer pointer, std::size_t size) = 0;

    // Makes `size` bytes of the firmware's own memory appear at `segment`:0, starting with the
    // contents of `bytes`. Later reads and writes go through Resolve.
    virtual void PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size) = 0;

    // Calls the program's far routine at `routine` with two far pointers pushed, `first` first,
    // as the firmware calls the event callback. Returns AX.
    virtual std::uint16_t CallProgram(FarPointer routine, FarPointer first, FarPointer second) = 0;
};

}  // namespace sim
