#include "sim/native/far_address_map.h"

#include <cstring>

#include "sim/camera/fault.h"

namespace sim {

namespace {

constexpr std::uint16_t FirstProgramSegment = 0x1000;
// A name is handed out only this far into its window, so that the object behind it, up to
// this many bytes long, still fits the window.
constexpr std::uintptr_t WindowReach = 0x10000 - 0x1000;

}  // namespace

FarAddressMap& FarAddressMap::Instance()
{
    static FarAddressMap map;
    return map;
}

FarPointer FarAddressMap::Name(const void* object)
{
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    // The newest window first: the stack frames of the loop come back to the same few.
    for (std::size_t i = windows_.size(); i-- > 0;) {
        const std::uintptr_t base = windows_[i].base;
        if (address >= base && address - base < WindowReach) {
            return FarPointer{static_cast<std::uint16_t>(address - base),
                              static_cast<std::uint16_t>(FirstProgramSegment + i)};
        }
    }
    if (windows_.size() >= ProgramCodeSegment - FirstProgramSegment) {
        Fault("the program named more memory than a real-mode address space holds");
    }
    windows_.push_back(Window{address & ~static_cast<std::uintptr_t>(0xF)});
    return Name(object);
}

void FarAddressMap::MapFirmwareSegment(std::uint16_t segment, void* base, std::size_t size)
{
    for (FirmwareArea& area : firmware_) {
        if (area.segment == segment) {
            area.base = static_cast<unsigned char*>(base);
            area.size = size;
            return;
        }
    }
    firmware_.push_back(FirmwareArea{segment, static_cast<unsigned char*>(base), size});
}

void* FarAddressMap::Resolve(FarPointer pointer, std::size_t size)
{
    for (const FirmwareArea& area : firmware_) {
        if (area.segment == pointer.segment) {
            if (pointer.offset + size > area.size) {
                return nullptr;
            }
            return area.base + pointer.offset;
        }
    }
    if (pointer.segment < FirstProgramSegment || pointer.segment >= ProgramCodeSegment) {
        return nullptr;
    }
    const std::size_t index = pointer.segment - FirstProgramSegment;
    if (index >= windows_.size() || pointer.offset + size > 0x10000) {
        return nullptr;
    }
    return reinterpret_cast<void*>(windows_[index].base + pointer.offset);
}

}  // namespace sim
