// The firmware's door on the desktop (platform/host_interrupt.h): interrupt FFh and the far
// calls reach the active firmware, and the event callback is the program's own function.
#include "platform/host_interrupt.h"

#include "sim/platform/active.h"
#include "sim/platform/far_address_map.h"
#include "sim/camera/firmware.h"

namespace {

sim::Firmware& ActiveFirmware(const char* call)
{
    return sim::Active<sim::Firmware>(call, "no firmware is running");
}

}  // namespace

FarPointer HostServiceInterrupt(std::uint8_t tableIndex)
{
    return ActiveFirmware("interrupt FFh").ServiceTableAddress(tableIndex);
}

std::uint16_t HostFarCall(FarPointer entry, const std::uint16_t* words, std::uint8_t wordCount)
{
    return ActiveFirmware("the firmware").Call(entry, words, wordCount);
}

FarPointer EventCallbackEntry()
{
    return FarPointer{0, sim::ProgramCodeSegment};
}
