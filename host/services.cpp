#include "host/services.h"

#include <cstddef>

#include "platform/event_record.h"
#include "platform/host_interrupt.h"
#include "platform/service_tables.h"

HostServices hostServices;

namespace {

// The far call for each number of words, chosen by overload.
std::uint16_t FarCall(FarPointer slot)
{
    return HostFarCall0(slot);
}

std::uint16_t FarCall(FarPointer slot, std::uint16_t word0)
{
    return HostFarCall1(slot, word0);
}

std::uint16_t FarCall(FarPointer slot, std::uint16_t word0, std::uint16_t word1)
{
    return HostFarCall2(slot, word0, word1);
}

std::uint16_t FarCall(FarPointer slot, std::uint16_t word0, std::uint16_t word1, std::uint16_t word2,
                      std::uint16_t word3)
{
    return HostFarCall4(slot, word0, word1, word2, word3);
}

// A call of an operation with the words it takes, as many as the service table says, through
// the entry point that its table holds now.
template <HostOperation Operation, typename... Words>
std::uint16_t CallHost(Words... words)
{
    static_assert(sizeof...(Words) == ServiceOf(Operation).words, "the words the service table gives");
    return FarCall(EntrySlotOf(Operation), static_cast<std::uint16_t>(words)...);
}

}  // namespace

void DiscoverHostServices()
{
    for (std::uint8_t index = 0; index < HostTableCount; ++index) {
        hostServices.table[index] = HostServiceInterrupt(index);
    }
}

std::uint16_t EventCallback(FarPointer eventRecord, FarPointer result)
{
    std::uint8_t word[4];
    FarCopyIn(word, FarPointerAdd(eventRecord, EventRecordWordOffset), sizeof word);
    // The record's bytes go to the result unchanged: both are little-endian words.
    FarCopyOut(result, word, sizeof word);
    return 0;
}

std::uint32_t ReadEventWord()
{
    std::uint8_t result[4] = {0, 0, 0, 0};
    HostPollInput(EventCallbackEntry(), FarPointerTo(result));
    return static_cast<std::uint32_t>(result[0]) | static_cast<std::uint32_t>(result[1]) << 8 |
           static_cast<std::uint32_t>(result[2]) << 16 | static_cast<std::uint32_t>(result[3]) << 24;
}

std::uint16_t HostPollInput(FarPointer callback, FarPointer result)
{
    return CallHost<HostPollInputOperation>(callback.segment, callback.offset, result.segment, result.offset);
}

std::uint16_t HostGetLanguage()
{
    return CallHost<HostGetLanguageOperation>();
}

std::uint16_t HostGetModelCode()
{
    return CallHost<HostGetModelCodeOperation>();
}

void HostInitScreen(std::uint16_t zero, std::uint16_t value)
{
    CallHost<HostInitScreenOperation>(zero, value);
}

void HostSetPalette(FarPointer palette)
{
    CallHost<HostSetPaletteOperation>(palette.segment, palette.offset);
}

void HostClearScreen(std::uint16_t zero, std::uint16_t colour)
{
    CallHost<HostClearScreenOperation>(zero, colour);
}

void HostFillRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                  std::uint16_t zero, std::uint16_t colour)
{
    PrepareFillRect(width, height, zero, colour);
    FarCallWalk corner{x, y, 0};
    HostFillRect(corner);
}

void HostDrawText(FarPointer block)
{
    CallHost<HostDrawTextOperation>(block.segment, block.offset);
}

void HostRefresh(std::uint16_t zero)
{
    CallHost<HostRefreshOperation>(zero);
}
