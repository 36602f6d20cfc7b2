// The firmware's door on the desktop (platform/host_interrupt.h): interrupt FFh and the far
// calls reach the active firmware, and the event callback is the program's own function.
#include "platform/host_interrupt.h"

#include "sim/active.h"
#include "sim/far_address_map.h"
#include "sim/firmware.h"

namespace {

sim::Firmware& ActiveFirmware()
{
    sim::Firmware* firmware = sim::ActiveScope<sim::Firmware>::Current();
    if (firmware == nullptr) {
        sim::Fault("the program called the firmware, but no firmware is running");
    }
    return *firmware;
}

}  // namespace

FarPointer HostServiceInterrupt(std::uint8_t tableIndex)
{
    return ActiveFirmware().ServiceTableAddress(tableIndex);
}

std::uint16_t HostFarCall(FarPointer entry, const std::uint16_t* words, std::uint8_t wordCount)
{
    return ActiveFirmware().Call(entry, words, wordCount);
}

FarPointer EventCallbackEntry()
{
    return FarPointer{0, sim::ProgramCodeSegment};
}
