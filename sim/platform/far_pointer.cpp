// Far addresses on the desktop (platform/far_pointer.h): names in the far-address map, copied
// through with the memory they stand for.
#include "platform/far_pointer.h"

#include <cstring>

#include "sim/camera/fault.h"
#include "sim/native/far_address_map.h"

FarPointer FarPointerTo(const void* object)
{
    return sim::FarAddressMap::Instance().Name(object);
}

void FarCopyIn(void* to, FarPointer from, std::uint16_t size)
{
    const void* source = sim::FarAddressMap::Instance().Resolve(from, size);
    if (source == nullptr) {
        sim::Fault("the program read through a far pointer that names no memory");
    }
    std::memcpy(to, source, size);
}

void FarCopyOut(FarPointer to, const void* from, std::uint16_t size)
{
    void* target = sim::FarAddressMap::Instance().Resolve(to, size);
    if (target == nullptr) {
        sim::Fault("the program wrote through a far pointer that names no memory");
    }
    std::memcpy(target, from, size);
}
