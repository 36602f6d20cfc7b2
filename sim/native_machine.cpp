// The platform seam on the desktop: the program's far pointers, interrupt FFh and its far calls
// reach the active firmware here.
#include "sim/native_machine.h"

#include <cstring>

#include "platform/host_interrupt.h"
#include "sim/active.h"
#include "sim/far_memory.h"
#include "sim/firmware.h"

namespace sim {

void* NativeMachine::Resolve(FarPointer pointer, std::size_t size)
{
    return FarMemory::Instance().Resolve(pointer, size);
}

void NativeMachine::PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size)
{
    FarMemory::Instance().MapFirmwareSegment(segment, bytes, size);
}

std::uint16_t NativeMachine::CallProgram(FarPointer routine, FarPointer first, FarPointer second)
{
    const FarPointer callback = EventCallbackEntry();
    if (routine.segment != callback.segment || routine.offset != callback.offset) {
        Fault("the firmware was given a far routine that is not the program's event callback");
    }
    return ::EventCallback(first, second);
}

namespace {

Firmware& ActiveFirmware()
{
    Firmware* firmware = ActiveScope<Firmware>::Current();
    if (firmware == nullptr) {
        Fault("the program called the firmware, but no firmware is running");
    }
    return *firmware;
}

}  // namespace

}  // namespace sim

FarPointer HostServiceInterrupt(std::uint8_t tableIndex)
{
    return sim::ActiveFirmware().ServiceTableAddress(tableIndex);
}

std::uint16_t HostFarCall(FarPointer entry, const std::uint16_t* words, std::uint8_t wordCount)
{
    return sim::ActiveFirmware().Call(entry, words, wordCount);
}

FarPointer EventCallbackEntry()
{
    return FarPointer{0, sim::ProgramCodeSegment};
}

FarPointer FarPointerTo(const void* object)
{
    return sim::FarMemory::Instance().Name(object);
}

void FarCopyIn(void* to, FarPointer from, std::uint16_t size)
{
    const void* source = sim::FarMemory::Instance().Resolve(from, size);
    if (source == nullptr) {
        sim::Fault("the program read through a far pointer that names no memory");
    }
    std::memcpy(to, source, size);
}

void FarCopyOut(FarPointer to, const void* from, std::uint16_t size)
{
    void* target = sim::FarMemory::Instance().Resolve(to, size);
    if (target == nullptr) {
        sim::Fault("the program wrote through a far pointer that names no memory");
    }
    std::memcpy(target, from, size);
}
