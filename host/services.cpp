#include "host/services.h"

#include "platform/event_record.h"
#include "platform/host_interrupt.h"
#include "platform/service_tables.h"

HostServices hostServices;
FarPointer hostEntryPoints[HostOperationCount];

namespace {

// Each operation's table and slot, by HostOperation.
struct ServiceSlot {
    std::uint8_t table;
    std::uint8_t slot;
};
constexpr ServiceSlot OperationSlots[HostOperationCount] = {
    {InputTable, PollInputSlot},    {InputTable, GetLanguageSlot},  {InputTable, GetModelCodeSlot},
    {ScreenTable, InitScreenSlot},  {ScreenTable, SetPaletteSlot},  {ScreenTable, ClearScreenSlot},
    {ScreenTable, FillRectSlot},    {ScreenTable, DrawTextSlot},    {ScreenTable, RefreshSlot},
};

std::uint16_t CallHost(HostOperation operation, const std::uint16_t* words, std::uint8_t wordCount)
{
    return HostFarCall(hostEntryPoints[operation], words, wordCount);
}

}  // namespace

void DiscoverHostServices()
{
    for (std::uint8_t index = 0; index < HostTableCount; ++index) {
        hostServices.table[index] = HostServiceInterrupt(index);
    }
    for (std::uint8_t operation = 0; operation < HostOperationCount; ++operation) {
        const ServiceSlot& at = OperationSlots[operation];
        FarCopyIn(&hostEntryPoints[operation],
                  FarPointerAdd(hostServices.table[at.table], static_cast<std::uint16_t>(ServiceEntryBytes * at.slot)),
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
    return CallHost(HostPollInputOperation, words, 4);
}

std::uint16_t HostGetLanguage()
{
    return CallHost(HostGetLanguageOperation, nullptr, 0);
}

std::uint16_t HostGetModelCode()
{
    return CallHost(HostGetModelCodeOperation, nullptr, 0);
}

void HostInitScreen(std::uint16_t zero, std::uint16_t value)
{
    const std::uint16_t words[] = {zero, value};
    CallHost(HostInitScreenOperation, words, 2);
}

void HostSetPalette(FarPointer palette)
{
    const std::uint16_t words[] = {palette.segment, palette.offset};
    CallHost(HostSetPaletteOperation, words, 2);
}

void HostClearScreen(std::uint16_t zero, std::uint16_t colour)
{
    const std::uint16_t words[] = {zero, colour};
    CallHost(HostClearScreenOperation, words, 2);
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
    CallHost(HostDrawTextOperation, words, 2);
}

void HostRefresh(std::uint16_t zero)
{
    const std::uint16_t words[] = {zero};
    CallHost(HostRefreshOperation, words, 1);
}
