#include "sim/camera/firmware.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "firmware/event_record.h"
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
    const std::uint16_t result = Serve(operation, words);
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

std::uint16_t Firmware::Serve(HostOperation operation, const std::uint16_t* words)
{
    switch (operation) {
    case HostPollInputOperation:
        return PollInput(words);
    case HostGetLanguageOperation:
        Traced(firmware::HostCall{operation, words, settings_.language});
        return settings_.language;
    case HostGetModelCodeOperation:
        Traced(firmware::HostCall{operation, words, settings_.modelCode});
        return settings_.modelCode;
    case HostInitScreenOperation:
        Traced(firmware::HostCall{operation, words});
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
    Traced(firmware::HostCall{HostPollInputOperation, words, eventWord});
    // Nothing to report: the firmware does not call back, and the program's word stays 0.
    if (eventWord == 0) {
        return 0;
    }
    const FarPointer recordPointer{0, FirmwareDataSegment};
    // Through the machine: under emulation the record lives in the emulated memory.
    auto& record = *static_cast<unsigned char(*)[EventRecordSize]>(machine_.Resolve(recordPointer, EventRecordSize));
    firmware::FillEventRecord(record, eventWord);
    machine_.CallProgram(callback, recordPointer, result);
    return 0;
}

void Firmware::SetPalette(const std::uint16_t* words)
{
    unsigned char bytes[2 * PaletteSize];
    ReadProgramMemory(PushedPointer(words), bytes, sizeof bytes, "a palette");
    for (int i = 0; i < PaletteSize; ++i) {
        palette_[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    firmware::HostCall call{HostSetPaletteOperation, words};
    call.palette = palette_;
    Traced(call);
}

bool Firmware::Paints(std::uint16_t colour) const
{
    return firmware::Paints(palette_, colour);
}

void Firmware::ClearScreen(const std::uint16_t* words)
{
    Traced(firmware::HostCall{HostClearScreenOperation, words});
    if (Paints(words[1])) {
        display_.Clear(static_cast<std::uint8_t>(words[1]));
    }
}

void Firmware::FillRect(const std::uint16_t* words)
{
    Traced(firmware::HostCall{HostFillRectOperation, words});
    if (Paints(words[5])) {
        display_.Fill(words[0], words[1], words[2], words[3], static_cast<std::uint8_t>(words[5]));
    }
}

void Firmware::DrawText(const std::uint16_t* words)
{
    unsigned char bytes[sizeof(DrawTextBlock)];
    ReadProgramMemory(PushedPointer(words), bytes, sizeof bytes, "a text block");
    // Each field by its place in the block, a little-endian word, whatever the host's order.
    const auto field = [&](std::size_t offset) {
        return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
    };
    DrawTextBlock block{};
    block.x = field(offsetof(DrawTextBlock, x));
    block.y = field(offsetof(DrawTextBlock, y));
    block.textOffset = field(offsetof(DrawTextBlock, textOffset));
    block.textSegment = field(offsetof(DrawTextBlock, textSegment));
    block.background = field(offsetof(DrawTextBlock, background));
    block.foreground = field(offsetof(DrawTextBlock, foreground));

    // The text is read up to its NUL, byte by byte, as far as the memory it lies in goes.
    std::string text;
    for (FarPointer at{block.textOffset, block.textSegment};; at = FarPointerAdd(at, 1)) {
        const void* byte = machine_.Resolve(at, 1);
        if (byte == nullptr) {
            Fault("the program handed HostDrawText a text that does not end");
        }
        const char c = *static_cast<const char*>(byte);
        if (c == '\0') {
            break;
        }
        text += c;
    }
    firmware::HostCall call{HostDrawTextOperation, words};
    call.block = &block;
    call.text = reinterpret_cast<const unsigned char*>(text.data());
    call.textLength = text.size();
    Traced(call);
    if (block.foreground < PaletteSize) {
        DrawGlyphText(display_, glyphs_, block.x, block.y, text.c_str(), static_cast<std::uint8_t>(block.foreground),
                      Paints(block.background), static_cast<std::uint8_t>(block.background & 0x0F));
    }
}

void Firmware::Refresh(const std::uint16_t* words)
{
    Traced(firmware::HostCall{HostRefreshOperation, words});
    RenderFrameInto(display_, palette_, &presented_);
    ++refreshCount_;
    for (const auto& listener : onPresent_) {
        listener(presented_);
    }
}

}  // namespace sim
