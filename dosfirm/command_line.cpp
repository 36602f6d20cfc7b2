#include "dosfirm/command_line.h"

#include <cstdint>
#include <cstring>

#include "dosfirm/failure.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "dosfirm/trace.h"
#include "firmware/keyboard.h"
#include "firmware/lumifirm_protocol.h"
#include "firmware/settings.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

// Each line fits a screen of 80 columns, with the longest program and the default model, the
// stand-in's own, put in when it is shown. The lines with a value are formatted one at a time:
// a buffer for the whole text would take a kilobyte of the segment.
constexpr char HelpHead[] =
    "LUMIFIRM: the camera's firmware for a DOS PC. It starts the camera's program\r\n"
    "and serves its calls: the display on a VESA screen, drive D: as the card, and\r\n"
    "the buttons on the keyboard:";
constexpr char HelpKeys[] = "  %s.";  // the keyboard's table (firmware/keyboard.h)
constexpr char HelpUsage[] =
    "\r\n"
    "LUMIFIRM [/P:program] [/M:model] [/L:language] [/K:keys] [/T:trace]\r\n"
    "         [/F:frame] [/N] [/X:bytes] [/R] [/?]";
constexpr char HelpProgram[] = "  /P:program   the program, a .COM of 1 to %lu bytes (LUMIVARD.COM)";
constexpr char HelpModel[] = "  /M:model     the camera's model code, decimal or 0x-hex (0x%s)";
constexpr char HelpTail[] =
    "  /L:language  the camera's language code (0 English, 11 Russian)\r\n"
    "  /K:keys      the event words from a file, one pass a line: WORD COUNT (the\r\n"
    "               word in hex, the polls it lasts in decimal), or L CODE, the\r\n"
    "               language from there on (hex); then [menu]\r\n"
    "  /T:trace     writes every firmware and DOS call of the program to a file\r\n"
    "  /F:frame     writes the display memory and the palette at each refresh\r\n"
    "  /N           with /F, a file for each refresh: the name's last digits count\r\n"
    "  /X:bytes     the most bytes the trace may take; passing it ends the program\r\n"
    "  /R           changes the registers a far routine need not keep, at each call\r\n"
    "  /?           this text\r\n"
    "Exit status: the program's; 2 bad input; 3 the program faulted or passed /X.";

void PrintHelp()
{
    char model[5];
    PutHex(model, DefaultModelCode, 4);
    char keys[72];
    firmware::DescribeKeyboard(keys, sizeof keys);
    char line[80];
    PrintLine(HelpHead);
    Format(line, sizeof line, HelpKeys, keys);
    PrintLine(line);
    PrintLine(HelpUsage);
    Format(line, sizeof line, HelpProgram, static_cast<unsigned long>(DosLongestComProgram));
    PrintLine(line);
    Format(line, sizeof line, HelpModel, model);
    PrintLine(line);
    PrintLine(HelpTail);
}

// DOS passes on this much of a command line and drops the rest without a word.
constexpr unsigned LongestTail = 126;

// A number in decimal or 0x-hex, at most `most`.
bool ParseNumber(const char* text, std::uint32_t most, std::uint32_t* value)
{
    std::uint32_t base = 10;
    if (text[0] == '0' && (text[1] | 0x20) == 'x') {
        base = 16;
        text += 2;
    }
    if (*text == '\0') {
        return false;
    }
    std::uint32_t number = 0;
    for (; *text != '\0'; ++text) {
        const int hex = HexDigit(static_cast<unsigned char>(*text));
        const std::uint32_t digit = hex < 0 ? base : static_cast<std::uint32_t>(hex);
        if (digit >= base || number > (most - digit) / base) {
            return false;
        }
        number = number * base + digit;
    }
    *value = number;
    return true;
}

bool ParseWord(const char* text, std::uint16_t* value)
{
    std::uint32_t number = 0;
    if (!ParseNumber(text, 0xFFFF, &number)) {
        return false;
    }
    *value = static_cast<std::uint16_t>(number);
    return true;
}

bool CopyPath(char* to, const char* from)
{
    const std::size_t length = std::strlen(from);
    if (length == 0 || length >= PathSize) {
        return false;
    }
    std::memcpy(to, from, length + 1);
    return true;
}

// A switch with a value, /X:VALUE, into the settings; false for one the stand-in does not know
// or a bad value. Either case: a letter's lower case is its upper case with bit 5 set.
bool TakeValueSwitch(const char* word)
{
    if (word[0] != '/' || word[1] == '\0' || word[2] != ':') {
        return false;
    }
    const char* value = word + 3;
    switch (word[1] | 0x20) {
    case lumifirm::ProgramSwitch | 0x20: return CopyPath(settings.program, value);
    case lumifirm::KeysSwitch | 0x20: return CopyPath(settings.keys, value);
    case lumifirm::TraceSwitch | 0x20: return CopyPath(settings.trace, value);
    case lumifirm::FrameSwitch | 0x20: return CopyPath(settings.frame, value);
    case lumifirm::ModelSwitch | 0x20: return ParseWord(value, &settings.modelCode);
    case lumifirm::LanguageSwitch | 0x20: return ParseWord(value, &settings.language);
    case lumifirm::TraceLimitSwitch | 0x20:
        return ParseNumber(value, 0xFFFFFFFFu, &settings.traceLimit) && settings.traceLimit != 0;
    default: return false;
    }
}

}  // namespace

Parsed ParseCommandLine()
{
    unsigned char tail[128];
    FarRead(tail, FarPointer{0x80, OwnSegment()}, sizeof tail);
    if (tail[0] >= LongestTail) {
        Report("the command line reaches the %u characters DOS passes on, and may be cut", LongestTail);
        return Parsed::Bad;
    }
    char text[128];
    std::memcpy(text, tail + 1, tail[0]);
    text[tail[0]] = '\0';
    char* at = text;
    for (;;) {
        while (*at == ' ' || *at == '\t') {
            ++at;
        }
        if (*at == '\0' || *at == '\r') {
            return Parsed::Run;
        }
        char* word = at;
        while (*at != '\0' && *at != ' ' && *at != '\t' && *at != '\r') {
            ++at;
        }
        if (*at != '\0') {
            *at++ = '\0';
        }
        if (word[0] == '/' && word[1] == '?' && word[2] == '\0') {
            PrintHelp();
            return Parsed::Done;
        }
        if (word[0] == '/' && (word[1] | 0x20) == (lumifirm::ChangeRegistersSwitch | 0x20) && word[2] == '\0') {
            changeRegisters = 1;
            continue;
        }
        if (word[0] == '/' && (word[1] | 0x20) == (lumifirm::NumberedFramesSwitch | 0x20) && word[2] == '\0') {
            settings.numberedFrames = true;
            continue;
        }
        if (!TakeValueSwitch(word)) {
            Report("bad option '%s' (LUMIFIRM /? lists them)", word);
            return Parsed::Bad;
        }
    }
}

}  // namespace dosfirm
