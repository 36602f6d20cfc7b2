#include "sim/native/native_machine.h"

#include "platform/host_interrupt.h"
#include "sim/camera/fault.h"
#include "sim/native/far_address_map.h"

namespace sim {

void* NativeMachine::Resolve(FarPointer pointer, std::size_t size)
{
    return FarAddressMap::Instance().Resolve(pointer, size);
}

void NativeMachine::PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size)
{
    FarAddressMap::Instance().MapFirmwareSegment(segment, bytes, size);
}

std::uint16_t NativeMachine::CallProgram(FarPointer routine, FarPointer first, FarPointer second)
{
    if (routine.segment != EventCallbackAddress.segment || routine.offset != EventCallbackAddress.offset) {
        Fault("the firmware was given a far routine that is not the program's event callback");
    }
    return ::EventCallback(first, second);
}

}  // namespace sim
