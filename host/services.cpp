#include "host/services.h"

#include <cstddef>

#include "platform/event_record.h"
#include "platform/host_interrupt.h"
#include "platform/service_tables.h"

HostServices hostServices;
FarPointer hostEntryPoints[HostOperationCount];

namespace {

// A call of an operation with the words it takes, as many as the service table says.
template <HostOperation Operation, std::size_t WordCount>
std::uint16_t CallHost(const std::uint16_t (&words)[WordCount])
{
    static_assert(WordCount == ServiceOf(Operation).words, "the words the service table gives");
    return HostFarCall(hostEntryPoints[Operation], words, static_cast<std::uint8_t>(WordCount));
}

template <HostOperation Operation>
std::uint16_t CallHost()
{
    static_assert(ServiceOf(Operation).words == 0, "the words the service table gives");
    return HostFarCall(hostEntryPoints[Operation], nullptr, 0);
}

}  // namespace

void DiscoverHostServices()
{
    for (std::uint8_t index = 0; index < HostTableCount; ++index) {
        hostServices.table[index] = HostServiceInterrupt(index);
    }
    for (std::uint8_t operation = 0; operation < HostOperationCount; ++operation) {
        const auto which = static_cast<HostOperation>(operation);
        FarCopyIn(&hostEntryPoints[operation],
                  FarPointerAdd(hostServices.table[ServiceOf(which).table], EntryOffsetOf(which)),
                  sizeof(FarPointer));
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
    const std::uint16_t words[] = {callback.segment, callback.offset, result.segment, result.offset};
    return CallHost<HostPollInputOperation>(words);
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
    const std::uint16_t words[] = {zero, value};
    CallHost<HostInitScreenOperation>(words);
}

void HostSetPalette(FarPointer palette)
{
    const std::uint16_t words[] = {palette.segment, palette.offset};
    CallHost<HostSetPaletteOperation>(words);
}

void HostClearScreen(std::uint16_t zero, std::uint16_t colour)
{
    const std::uint16_t words[] = {zero, colour};
    CallHost<HostClearScreenOperation>(words);
}

void HostFillRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                  std::uint16_t zero, std::uint16_t colour)
{
    FillRectCall call = PrepareFillRect(width, height, zero, colour);
    call.word[FillRectCall::X] = x;
    call.word[FillRectCall::Y] = y;
    HostFillRect(call);
}

void HostDrawText(FarPointer block)
{
    const std::uint16_t words[] = {block.segment, block.offset};
    CallHost<HostDrawTextOperation>(words);
}

void HostRefresh(std::uint16_t zero)
{
    const std::uint16_t words[] = {zero};
    CallHost<HostRefreshOperation>(words);
}
