#include "host/services.h"

#include "platform/event_record.h"
#include "platform/host_interrupt.h"

HostServices hostServices;

namespace {

// The one place that turns a table and slot into a far call.
std::uint16_t CallHost(std::uint8_t table, std::uint8_t slot, const std::uint16_t* words,
                       std::uint8_t wordCount)
{
    FarPointer entry{};
    const auto slotOffset = static_cast<std::uint16_t>(ServiceEntryBytes * slot);
    FarCopyIn(&entry, FarPointerAdd(hostServices.table[table], slotOffset), sizeof entry);
    return HostFarCall(entry, words, wordCount);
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
    const std::uint16_t words[] = {callback.segment, callback.offset, result.segment, result.offset};
    return CallHost(InputTable, PollInputSlot, words, 4);
}

std::uint16_t HostGetLanguage()
{
    return CallHost(InputTable, GetLanguageSlot, nullptr, 0);
}

std::uint16_t HostGetModelCode()
{
    return CallHost(InputTable, GetModelCodeSlot, nullptr, 0);
}

void HostInitScreen(std::uint16_t zero, std::uint16_t value)
{
    const std::uint16_t words[] = {zero, value};
    CallHost(ScreenTable, InitScreenSlot, words, 2);
}

void HostSetPalette(FarPointer palette)
{
    const std::uint16_t words[] = {palette.segment, palette.offset};
    CallHost(ScreenTable, SetPaletteSlot, words, 2);
}

void HostClearScreen(std::uint16_t zero, std::uint16_t colour)
{
    const std::uint16_t words[] = {zero, colour};
    CallHost(ScreenTable, ClearScreenSlot, words, 2);
}

void HostFillRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                  std::uint16_t zero, std::uint16_t colour)
{
    const std::uint16_t words[] = {x, y, width, height, zero, colour};
    CallHost(ScreenTable, FillRectSlot, words, 6);
}

void HostDrawText(FarPointer block)
{
    const std::uint16_t words[] = {block.segment, block.offset};
    CallHost(ScreenTable, DrawTextSlot, words, 2);
}

void HostRefresh(std::uint16_t zero)
{
    const std::uint16_t words[] = {zero};
    CallHost(ScreenTable, RefreshSlot, words, 1);
}
