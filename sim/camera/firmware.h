// The camera's firmware on the desktop: the 16 service tables, the display, the input, the
// settings. The program reaches it only through interrupt FFh and far calls (platform/
// host_interrupt.h); each call is traced and carried out on a 720 x 480 display of palette
// indices, and a refresh presents the display as a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware/glyph_text.h"
#include "platform/display.h"
#include "platform/event_record.h"
#include "platform/far_pointer.h"
#include "platform/service_tables.h"
#include "sim/camera/display_memory.h"
#include "sim/camera/machine.h"
#include "sim/camera/settings.h"
#include "sim/camera/trace.h"

namespace sim {

// Where the event words come from: a script, a window's keys, a test.
class InputSource {
public:
    virtual ~InputSource() = default;
    // The next event word, 0 when nothing happened. May wait for the user.
    virtual std::uint32_t NextEventWord() = 0;
};

// The entry points' addresses in FirmwareCodeSegment: every slot of every table has one at
// 4 * (table * SlotsPerTable + slot); a firmware that moves an entry point moves it this far on.
constexpr std::uint16_t MovedEntryPointDistance = HostTableCount * SlotsPerTable * ServiceEntryBytes;
constexpr std::uint32_t FirmwareCodeBytes = 2u * MovedEntryPointDistance;

class Firmware {
public:
    Firmware(Machine& machine, const FirmwareSettings& settings, InputSource& input,
             const firmware::GlyphTable& glyphs, Trace* trace = nullptr);

    // The operation that the entry point at `entry` serves, or HostOperationCount for none.
    static HostOperation OperationAtEntry(FarPointer entry);

    // Interrupt FFh: the far address of table `index`.
    FarPointer ServiceTableAddress(std::uint8_t index);
    // A far call into an entry point of the tables.
    std::uint16_t Call(FarPointer entry, const std::uint16_t* words, std::uint8_t wordCount);

    void SetLanguage(std::uint16_t language) { settings_.language = language; }
    std::uint16_t Language() const { return settings_.language; }

    // The display as the last refresh presented it (black before the first).
    const Frame& Presented() const { return presented_; }
    unsigned RefreshCount() const { return refreshCount_; }
    // Called after each refresh with the presented picture: every listener given, in the order
    // given (a window shows it, a runner saves it).
    void OnPresent(std::function<void(const Frame&)> listener) { onPresent_.push_back(std::move(listener)); }

    // A firmware that moves an entry point while the program runs, as a firmware may: once a
    // call of `after` is done, `moved`'s entry point lies MovedEntryPointDistance further on,
    // its table says so, and a call at the old address is a fault.
    void MoveEntryPointAfter(HostOperation after, HostOperation moved);

    // Interrupt FFh calls answered, and whether they came as 0..15 before any other call.
    unsigned DiscoveryCount() const { return discoveryCount_; }
    bool DiscoveredBeforeUse() const { return discoveredBeforeUse_; }

private:
    std::uint16_t Serve(HostOperation operation, const std::uint16_t* words);
    std::uint16_t PollInput(const std::uint16_t* words);
    void SetPalette(const std::uint16_t* words);
    void ClearScreen(const std::uint16_t* words);
    void FillRect(const std::uint16_t* words);
    void DrawText(const std::uint16_t* words);
    void Refresh(const std::uint16_t* words);
    bool Paints(std::uint16_t colour) const;
    // Adds the call's line to the trace, when there is one.
    void Traced(const firmware::HostCall& call) { Record(trace_, [&] { return TraceText(call); }); }
    void ReadProgramMemory(FarPointer from, void* to, std::size_t size, const char* what);

    Machine& machine_;
    FirmwareSettings settings_;
    InputSource& input_;
    const firmware::GlyphTable& glyphs_;
    Trace* trace_;
    Display display_;
    Frame presented_;
    std::uint16_t palette_[PaletteSize] = {};
    // The tables as the firmware keeps them: for every slot a far entry point, offset then
    // segment, where an entry point's offset is its table and slot.
    unsigned char tables_[HostTableCount * SlotsPerTable * ServiceEntryBytes];
    // The record handed to the event callback: a header of five bytes, then the event word.
    unsigned char eventRecord_[EventRecordSize] = {};
    HostOperation moveAfter_ = HostOperationCount;
    HostOperation moving_ = HostOperationCount;
    bool moved_ = false;
    unsigned refreshCount_ = 0;
    unsigned discoveryCount_ = 0;
    bool discoveredBeforeUse_ = true;
    std::vector<std::function<void(const Frame&)>> onPresent_;
};

}  // namespace sim
