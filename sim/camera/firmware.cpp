#include "sim/camera/firmware.h"

#include <cstdio>
#include <cstring>

#include "firmware/palette_decode.h"
#include "platform/display.h"
#include "sim/camera/fault.h"

namespace sim {

namespace {

constexpr unsigned TableBytes = SlotsPerTable * ServiceEntryBytes;

// The operation whose entry point lies at `entry`, or HostOperationCount when it is none. An
// entry point's offset is its table and slot: 4 bytes a slot, SlotsPerTable slots a table; a
// moved one lies MovedEntryPointDistance further on.
HostOperation OperationOf(FarPointer entry)
{
    if (entry.segment != FirmwareCodeSegment || entry.offset % ServiceEntryBytes != 0 ||
        entry.offset >= FirmwareCodeBytes) {
        return HostOperationCount;
    }
    const unsigned service = entry.offset % MovedEntryPointDistance / ServiceEntryBytes;
    return OperationAt(service / SlotsPerTable, service % SlotsPerTable);
}

std::string Words(const std::uint16_t* words, std::uint8_t count)
{
    std::string text;
    for (std::uint8_t i = 0; i < count; ++i) {
        text += ' ';
        text += std::to_string(words[i]);
    }
    return text;
}

FarPointer PushedPointer(const std::uint16_t* words)
{
    return FarPointer{words[1], words[0]};  // pushed segment first
}

}  // namespace

HostOperation Firmware::OperationAtEntry(FarPointer entry)
{
    return OperationOf(entry);
}

Firmware::Firmware(Machine& machine, const FirmwareSettings& settings, InputSource& input,
                   const firmware::GlyphTable& glyphs, Trace* trace)
    : machine_(machine), settings_(settings), input_(input), glyphs_(glyphs), trace_(trace)
{
    for (unsigned offset = 0; offset < sizeof tables_; offset += 4) {
        tables_[offset] = static_cast<unsigned char>(offset & 0xFF);
        tables_[offset + 1] = static_cast<unsigned char>(offset >> 8);
        tables_[offset + 2] = FirmwareCodeSegment & 0xFF;
        tables_[offset + 3] = FirmwareCodeSegment >> 8;
    }
    machine_.PlaceFirmwareArea(FirmwareTableSegment, tables_, sizeof tables_);
    machine_.PlaceFirmwareArea(FirmwareDataSegment, eventRecord_, sizeof eventRecord_);
    presented_.pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
}

void Firmware::ReadProgramMemory(FarPointer from, void* to, std::size_t size, const char* what)
{
    const void* source = machine_.Resolve(from, size);
    if (source == nullptr) {
        Fault((std::string("the program handed the firmware ") + what +
               " through a far pointer that names no memory").c_str());
    }
    std::memcpy(to, source, size);
}

FarPointer Firmware::ServiceTableAddress(std::uint8_t index)
{
    if (index >= HostTableCount) {
        return FarPointer{0, 0};
    }
    if (index != discoveryCount_) {
        discoveredBeforeUse_ = false;
    }
    ++discoveryCount_;
    return FarPointer{static_cast<std::uint16_t>(index * TableBytes), FirmwareTableSegment};
}

void Firmware::MoveEntryPointAfter(HostOperation after, HostOperation moved)
{
    moveAfter_ = after;
    moving_ = moved;
}

std::uint16_t Firmware::Call(FarPointer entry, const std::uint16_t* words, std::uint8_t wordCount)
{
    const bool atMovedAddress = entry.offset >= MovedEntryPointDistance;
    const HostOperation operation = OperationOf(entry);
    if (entry.segment != FirmwareCodeSegment || entry.offset % ServiceEntryBytes != 0 ||
        entry.offset >= FirmwareCodeBytes || (atMovedAddress && !(moved_ && operation == moving_))) {
        Fault("the program called a far address that is no entry point of the firmware");
    }
    if (discoveryCount_ < HostTableCount) {
        discoveredBeforeUse_ = false;
    }
    if (operation == HostOperationCount) {
        const unsigned service = entry.offset / ServiceEntryBytes;
        char what[96];
        std::snprintf(what, sizeof what, "the program called table %u slot %u, which offers no service",
                      service / SlotsPerTable, service % SlotsPerTable);
        Fault(what);
    }
    if (moved_ && operation == moving_ && !atMovedAddress) {
        Fault(std::string("the program called ") + ServiceOf(operation).name +
              " at the entry point that the firmware had moved away from: it must read the entry point "
              "from its table at each call");
    }
    // Each entry point removes the words it takes; the wrong number would ruin the stack.
    if (wordCount != ServiceOf(operation).words) {
        Fault("the program pushed the wrong number of words for a firmware call");
    }
    const std::uint16_t result = Serve(operation, words, wordCount);
    if (operation == moveAfter_ && !moved_) {
        const std::uint16_t slot = EntryOffsetOf(moving_) + ServiceOf(moving_).table * TableBytes;
        auto* bytes = static_cast<unsigned char*>(machine_.Resolve(FarPointer{slot, FirmwareTableSegment}, 4));
        const auto offset = static_cast<std::uint16_t>(slot + MovedEntryPointDistance);
        bytes[0] = static_cast<unsigned char>(offset & 0xFF);
        bytes[1] = static_cast<unsigned char>(offset >> 8);
        moved_ = true;
    }
    return result;
}

std::uint16_t Firmware::Serve(HostOperation operation, const std::uint16_t* words, std::uint8_t wordCount)
{
    switch (operation) {
    case HostPollInputOperation:
        return PollInput(words);
    case HostGetLanguageOperation:
        Record(trace_, [&] { return "HostGetLanguage -> " + std::to_string(settings_.language); });
        return settings_.language;
    case HostGetModelCodeOperation:
        Record(trace_, [&] { return "HostGetModelCode -> " + std::to_string(settings_.modelCode); });
        return settings_.modelCode;
    case HostInitScreenOperation:
        Record(trace_, [&] { return "HostInitScreen" + Words(words, wordCount); });
        display_.Clear(0);
        return 0;
    case HostSetPaletteOperation:
        SetPalette(words);
        return 0;
    case HostClearScreenOperation:
        ClearScreen(words);
        return 0;
    case HostFillRectOperation:
        FillRect(words);
        return 0;
    case HostDrawTextOperation:
        DrawText(words);
        return 0;
    case HostRefreshOperation:
        Refresh(words);
        return 0;
    case HostOperationCount:
        break;
    }
    return 0;
}

std::uint16_t Firmware::PollInput(const std::uint16_t* words)
{
    const FarPointer callback = PushedPointer(words);
    const FarPointer result = PushedPointer(words + 2);
    const std::uint32_t eventWord = input_.NextEventWord();
    Record(trace_, [&] { return "HostPollInput -> " + Hex(eventWord, 8); });
    // Nothing to report: the firmware does not call back, and the program's word stays 0.
    if (eventWord == 0) {
        return 0;
    }
    const FarPointer recordPointer{0, FirmwareDataSegment};
    auto* record = static_cast<unsigned char*>(machine_.Resolve(recordPointer, sizeof eventRecord_));
    std::memset(record, 0, sizeof eventRecord_);
    record[0] = EventRecordInputKind;
    for (int i = 0; i < 4; ++i) {
        record[EventRecordWordOffset + i] = static_cast<unsigned char>(eventWord >> (8 * i));
    }
    machine_.CallProgram(callback, recordPointer, result);
    return 0;
}

void Firmware::SetPalette(const std::uint16_t* words)
{
    unsigned char bytes[32];
    ReadProgramMemory(PushedPointer(words), bytes, sizeof bytes, "a palette");
    std::string line = "HostSetPalette";
    for (int i = 0; i < 16; ++i) {
        palette_[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        line += ' ' + Hex(palette_[i], 4);
    }
    Record(trace_, [&] { return line; });
}

bool Firmware::Paints(std::uint16_t colour) const
{
    return firmware::Paints(palette_, colour);
}

void Firmware::ClearScreen(const std::uint16_t* words)
{
    Record(trace_, [&] { return "HostClearScreen" + Words(words, 2); });
    if (Paints(words[1])) {
        display_.Clear(static_cast<std::uint8_t>(words[1]));
    }
}

void Firmware::FillRect(const std::uint16_t* words)
{
    Record(trace_, [&] { return "HostFillRect" + Words(words, 6); });
    if (Paints(words[5])) {
        display_.Fill(words[0], words[1], words[2], words[3], static_cast<std::uint8_t>(words[5]));
    }
}

void Firmware::DrawText(const std::uint16_t* words)
{
    unsigned char block[sizeof(DrawTextBlock)];
    ReadProgramMemory(PushedPointer(words), block, sizeof block, "a text block");
    auto word = [&](int index) {
        return static_cast<std::uint16_t>(block[2 * index] | block[2 * index + 1] << 8);
    };
    const std::uint16_t x = word(0);
    const std::uint16_t y = word(1);
    FarPointer textPointer{word(2), word(3)};
    const std::uint16_t background = word(4);
    const std::uint16_t foreground = word(5);

    // The text is read up to its NUL, byte by byte, as far as the memory it lies in goes.
    std::string text;
    for (;;) {
        const void* byte = machine_.Resolve(textPointer, 1);
        if (byte == nullptr) {
            Fault("the program handed HostDrawText a text that does not end");
        }
        const char c = *static_cast<const char*>(byte);
        if (c == '\0') {
            break;
        }
        text += c;
        textPointer = FarPointerAdd(textPointer, 1);
    }
    Record(trace_, [&] {
        return "HostDrawText " + std::to_string(x) + ' ' + std::to_string(y) + ' ' +
               std::to_string(background) + ' ' + std::to_string(foreground) + ' ' +
               QuoteIso88595(text.c_str());
    });
    if (foreground < 16) {
        DrawGlyphText(display_, glyphs_, x, y, text.c_str(), static_cast<std::uint8_t>(foreground),
                      Paints(background), static_cast<std::uint8_t>(background & 0x0F));
    }
}

void Firmware::Refresh(const std::uint16_t* words)
{
    Record(trace_, [&] { return "HostRefresh" + Words(words, 1); });
    RenderFrameInto(display_, palette_, &presented_);
    ++refreshCount_;
    if (onPresent_) {
        onPresent_(presented_);
    }
}

}  // namespace sim
