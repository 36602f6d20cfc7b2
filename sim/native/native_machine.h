// The program run natively, in the simulator's own process: its far pointers are names in the
// far-address map (sim/native/far_address_map.h), and its event callback is a plain function call.
#pragma once

#include "sim/camera/machine.h"

namespace sim {

class NativeMachine : public Machine {
public:
    void* Resolve(FarPointer pointer, std::size_t size) override;
    void PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size) override;
    std::uint16_t CallProgram(FarPointer routine, FarPointer first, FarPointer second) override;
};

}  // namespace sim
