// The firmware's services, as the program calls them through its entry points: the words it
// pushed are read from its stack, each call is traced (/T) and served.
#include <cstring>

#include "dosfirm/failure.h"
#include "dosfirm/key_script.h"
#include "dosfirm/keyboard.h"
#include "dosfirm/machine.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "dosfirm/trace.h"
#include "firmware/glyph_text.h"
#include "firmware/palette_decode.h"
#include "platform/display.h"
#include "platform/event_record.h"
#include "platform/service_tables.h"

namespace dosfirm {

namespace {

unsigned char eventRecord[EventRecordSize];

// The words as the program pushed them, words[0] first: it lies deepest on the stack.
void PushedWords(std::uint32_t at, std::uint16_t* words, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        FarRead(&words[i], at + 2 * (count - 1 - i), 2);
    }
}

std::uint32_t PushedPointer(const std::uint16_t* words)
{
    return Far(words[0], words[1]);  // pushed segment first
}

bool Paints(std::uint16_t colour)
{
    return firmware::Paints(palette, colour);
}

std::uint16_t PollInput(const std::uint16_t* words)
{
    const std::uint32_t eventWord = settings.keys[0] != '\0' ? ScriptEventWord() : KeyboardEventWord();
    char hex[9];
    PutHex(hex, eventWord, 8);
    TraceLine("HostPollInput -> %s", hex);
    if (eventWord == 0) {
        return 0;
    }
    std::memset(eventRecord, 0, sizeof eventRecord);
    eventRecord[0] = EventRecordInputKind;
    for (unsigned i = 0; i < 4; ++i) {
        eventRecord[EventRecordWordOffset + i] = static_cast<unsigned char>(eventWord >> (8 * i));
    }
    CallEventCallback(PushedPointer(words), FarTo(eventRecord), PushedPointer(words + 2));
    return 0;
}

void SetPalette(const std::uint16_t* words)
{
    FarRead(palette, PushedPointer(words), sizeof palette);
    char line[PaletteSize * 5 + 16] = "HostSetPalette";
    char* end = line + std::strlen(line);
    for (int i = 0; i < PaletteSize; ++i) {
        *end++ = ' ';
        end = PutHex(end, palette[i], 4);
    }
    TraceLine("%s", line);
}

void DrawText(const std::uint16_t* words)
{
    DrawTextBlock block;
    FarRead(&block, PushedPointer(words), sizeof block);
    const std::uint16_t x = block.x, y = block.y, background = block.background, foreground = block.foreground;
    static unsigned char text[256];
    const std::size_t length = ReadFarText(Far(block.textSegment, block.textOffset), text, sizeof text);
    if (settings.trace[0] != '\0') {
        char shown[2 * sizeof text + 2];
        PutBytes(shown, text, length);
        TraceLine("HostDrawText %u %u %u %u %s", x, y, background, foreground, shown);
    }
    if (foreground >= PaletteSize) {
        return;
    }
    firmware::DrawGlyphText(screen, firmware::BuiltInGlyphs, x, y, text, length, static_cast<std::uint8_t>(foreground),
                            Paints(background), static_cast<std::uint8_t>(background & 0x0F));
}

void Refresh(const std::uint16_t* words)
{
    TraceLine("HostRefresh %u", words[0]);
    screen.Present(palette);
    if (settings.frame[0] != '\0' && !screen.WriteFrame(settings.frame, palette)) {
        Report("cannot write the frame file '%s'", settings.frame);
        EndProgram(StatusBadInput);
    }
}

std::uint16_t Serve(std::uint16_t service, const std::uint16_t* words)
{
    switch (service) {
    case HostPollInputOperation:
        return PollInput(words);
    case HostGetLanguageOperation:
        TraceLine("HostGetLanguage -> %u", settings.language);
        return settings.language;
    case HostGetModelCodeOperation:
        TraceLine("HostGetModelCode -> %u", settings.modelCode);
        return settings.modelCode;
    case HostInitScreenOperation:
        TraceLine("HostInitScreen %u %u", words[0], words[1]);
        screen.Clear(0);
        return 0;
    case HostSetPaletteOperation:
        SetPalette(words);
        return 0;
    case HostClearScreenOperation:
        TraceLine("HostClearScreen %u %u", words[0], words[1]);
        if (Paints(words[1])) {
            screen.Clear(static_cast<std::uint8_t>(words[1]));
        }
        return 0;
    case HostFillRectOperation:
        TraceLine("HostFillRect %u %u %u %u %u %u", words[0], words[1], words[2], words[3], words[4], words[5]);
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
    default:
        Report("the program called a slot of the firmware that offers no service");
        EndProgram(StatusProgramFault);
    }
}

}  // namespace

}  // namespace dosfirm

using namespace dosfirm;

std::uint16_t FirmwareService(std::uint32_t service, std::uint32_t words)
{
    std::uint16_t pushed[8] = {};
    returnBytes = 0;
    if (service < HostOperationCount) {
        const HostServiceRow& row = ServiceOf(static_cast<HostOperation>(service));
        PushedWords(words, pushed, row.words);
        returnBytes = static_cast<std::uint16_t>(2 * row.words);
    }
    return Serve(static_cast<std::uint16_t>(service), pushed);
}
