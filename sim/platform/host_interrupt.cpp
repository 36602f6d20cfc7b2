// The firmware's door on the desktop (platform/host_interrupt.h): interrupt FFh and the far
// calls reach the active firmware, and the event callback is the program's own function.
#include "platform/host_interrupt.h"

#include <cstddef>

#include "sim/camera/active.h"
#include "sim/native/far_address_map.h"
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

namespace {

// The entry point is read from its slot at every call, as on the camera.
template <std::size_t WordCount>
std::uint16_t CallThroughSlot(FarPointer slot, const std::uint16_t (&words)[WordCount])
{
    FarPointer entry;
    FarCopyIn(&entry, slot, sizeof entry);
    return ActiveFirmware("the firmware").Call(entry, words, static_cast<std::uint8_t>(WordCount));
}

}  // namespace

std::uint16_t HostFarCall0(FarPointer slot)
{
    FarPointer entry;
    FarCopyIn(&entry, slot, sizeof entry);
    return ActiveFirmware("the firmware").Call(entry, nullptr, 0);
}

std::uint16_t HostFarCall1(FarPointer slot, std::uint16_t word0)
{
    return CallThroughSlot(slot, {word0});
}

std::uint16_t HostFarCall2(FarPointer slot, std::uint16_t word0, std::uint16_t word1)
{
    return CallThroughSlot(slot, {word0, word1});
}

std::uint16_t HostFarCall4(FarPointer slot, std::uint16_t word0, std::uint16_t word1,
                           std::uint16_t word2, std::uint16_t word3)
{
    return CallThroughSlot(slot, {word0, word1, word2, word3});
}

namespace {

FarCall6 preparedFarCall6;

}  // namespace

void HostPrepareFarCall6(const FarCall6& call)
{
    preparedFarCall6 = call;
}

std::uint16_t HostFarCall6(FarCallWalk& walk)
{
    const auto high = [](std::uint32_t pair) { return static_cast<std::uint16_t>(pair >> 16); };
    const auto low = [](std::uint32_t pair) { return static_cast<std::uint16_t>(pair); };
    const FarCall6& call = preparedFarCall6;
    return CallThroughSlot(call.slot, {walk.word0, walk.word1, high(call.pairs[0]), low(call.pairs[0]),
                                       high(call.pairs[1]), low(call.pairs[1])});
}

FarPointer EventCallbackEntry()
{
    return sim::EventCallbackAddress;
}
