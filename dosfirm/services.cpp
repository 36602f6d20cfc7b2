// The firmware's services, as the program calls them through its entry points: the words it
// pushed are read from its stack, each call is traced (/T) and served.
#include "dosfirm/failure.h"
#include "dosfirm/key_script.h"
#include "dosfirm/keyboard.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "dosfirm/trace.h"
#include "firmware/event_record.h"
#include "firmware/glyph_text.h"
#include "firmware/lumifirm_protocol.h"
#include "firmware/palette_decode.h"
#include "firmware/trace_line.h"
#include "platform/display.h"
#include "platform/event_record.h"
#include "platform/service_tables.h"

namespace dosfirm {

namespace {

unsigned char eventRecord[EventRecordSize];

// The words as the program pushed them, words[0] first: it lies deepest on the stack.
void PushedWords(FarPointer at, std::uint16_t* words, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        FarRead(&words[i], FarPointerAdd(at, static_cast<std::uint16_t>(2 * (count - 1 - i))), 2);
    }
}

FarPointer PushedPointer(const std::uint16_t* words)
{
    return FarPointer{words[1], words[0]};  // pushed segment first
}

bool Paints(std::uint16_t colour)
{
    return firmware::Paints(palette, colour);
}

std::uint16_t PollInput(const std::uint16_t* words)
{
    const std::uint32_t eventWord = settings.keys[0] != '\0' ? ScriptEventWord() : KeyboardEventWord();
    TraceHostCall(firmware::HostCall{HostPollInputOperation, words, eventWord});
    if (eventWord == 0) {
        return 0;
    }
    firmware::FillEventRecord(eventRecord, eventWord);
    CallEventCallback(PushedPointer(words), FarTo(eventRecord), PushedPointer(words + 2));
    return 0;
}

void SetPalette(const std::uint16_t* words)
{
    FarRead(palette, PushedPointer(words), sizeof palette);
    firmware::HostCall call{HostSetPaletteOperation, words};
    call.palette = palette;
    TraceHostCall(call);
}

void DrawText(const std::uint16_t* words)
{
    DrawTextBlock block;
    FarRead(&block, PushedPointer(words), sizeof block);
    static unsigned char text[256];
    const std::size_t length = ReadFarText(FarPointer{block.textOffset, block.textSegment}, text, sizeof text);
    firmware::HostCall call{HostDrawTextOperation, words};
    call.block = &block;
    call.text = text;
    call.textLength = length;
    TraceHostCall(call);
    if (block.foreground >= PaletteSize) {
        return;
    }
    firmware::DrawGlyphText(screen, firmware::BuiltInGlyphs, block.x, block.y, text, length,
                            static_cast<std::uint8_t>(block.foreground), Paints(block.background),
                            static_cast<std::uint8_t>(block.background & 0x0F));
}

void Refresh(const std::uint16_t* words)
{
    TraceHostCall(firmware::HostCall{HostRefreshOperation, words});
    screen.Present(palette);
    if (settings.frame[0] == '\0') {
        return;
    }
    if (settings.numberedFrames && !lumifirm::CountFrameName(settings.frame)) {
        Report("no number left for the frame file '%s'", settings.frame);
        EndProgram(firmware::ExitBadInput);
    }
    if (!screen.WriteFrame(settings.frame, palette)) {
        Report("cannot write the frame file '%s'", settings.frame);
        EndProgram(firmware::ExitBadInput);
    }
}

// Every operation has its case and none other: a service added to platform/service_tables.h
// and not served here fails to compile, as it does in the simulated camera's firmware.
std::uint16_t Serve(HostOperation operation, const std::uint16_t* words)
{
    switch (operation) {
    case HostPollInputOperation:
        return PollInput(words);
    case HostGetLanguageOperation:
        TraceHostCall(firmware::HostCall{operation, words, settings.language});
        return settings.language;
    case HostGetModelCodeOperation:
        TraceHostCall(firmware::HostCall{operation, words, settings.modelCode});
        return settings.modelCode;
    case HostInitScreenOperation:
        TraceHostCall(firmware::HostCall{operation, words});
        screen.Clear(0);
        return 0;
    case HostSetPaletteOperation:
        SetPalette(words);
        return 0;
    case HostClearScreenOperation:
        TraceHostCall(firmware::HostCall{operation, words});
        if (Paints(words[1])) {
            screen.Clear(static_cast<std::uint8_t>(words[1]));
        }
        return 0;
    case HostFillRectOperation:
        TraceHostCall(firmware::HostCall{operation, words});
        if (Paints(words[5])) {
            screen.Fill(words[0], words[1], words[2], words[3], static_cast<std::uint8_t>(words[5]));
        }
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
    Report("the program called a slot of the firmware that offers no service");
    EndProgram(firmware::ExitProgramFault);
}

}  // namespace

}  // namespace dosfirm

using namespace dosfirm;

std::uint16_t FirmwareService(std::uint32_t service, FarPointer words)
{
    std::uint16_t pushed[8] = {};
    returnBytes = 0;
    // A slot that serves nothing notes no operation (entry_points.cpp).
    const auto operation = service < HostOperationCount ? static_cast<HostOperation>(service) : HostOperationCount;
    if (operation != HostOperationCount) {
        const HostServiceRow& row = ServiceOf(operation);
        PushedWords(words, pushed, row.words);
        returnBytes = static_cast<std::uint16_t>(2 * row.words);
    }
    return Serve(operation, pushed);
}
