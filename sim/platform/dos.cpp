// The DOS file services of platform/dos.h on the simulated camera: each call goes to the card of
// the innermost ActiveScope<Card>; a call with no card mounted is a fault of the run.
#include "platform/dos.h"

#include <string>

#include "sim/camera/active.h"
#include "sim/card/card.h"

namespace {

sim::Card& ActiveCard(const char* call)
{
    return sim::Active<sim::Card>(call, "no card is mounted");
}

}  // namespace

void DosSetDrive(std::uint8_t drive)
{
    ActiveCard("DosSetDrive").SetDrive(drive);
}

std::uint16_t DosChangeDir(const char* path)
{
    return ActiveCard("DosChangeDir").ChangeDir(path);
}

std::uint16_t DosFindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    return ActiveCard("DosFindFirst").FindFirst(pattern, attributes, block);
}

std::uint16_t DosFindNext(DosFindBlock* block)
{
    return ActiveCard("DosFindNext").FindNext(block);
}

std::uint16_t DosOpen(const char* path, std::uint16_t* handle)
{
    return ActiveCard("DosOpen").Open(path, handle);
}

std::uint16_t DosSeek(std::uint16_t handle, std::uint32_t offset)
{
    return ActiveCard("DosSeek").Seek(handle, offset);
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t size,
                      std::uint16_t* bytesRead)
{
    return ActiveCard("DosRead").Read(handle, buffer, size, bytesRead);
}

void DosClose(std::uint16_t handle)
{
    ActiveCard("DosClose").Close(handle);
}
