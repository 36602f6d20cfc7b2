// What LUMIFIRM.COM, the firmware stand-in on a DOS PC, and lumivard-dosbox, which runs it in
// DOSBox, agree on: its switches, the key script's lines and the frame files' names and layout. The trace
// file holds the trace's lines (firmware/trace_line.h), one a line; the exit statuses are
// firmware/exit_status.h's. Freestanding: LUMIFIRM builds it for real mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace lumifirm {

// The switches, /X:VALUE, or /R and /? alone, by their letters as the runner writes them;
// LUMIFIRM takes either case.
constexpr char ProgramSwitch = 'P';          // the program to start, a .COM
constexpr char ModelSwitch = 'M';            // the camera's model code, decimal or 0x-hex
constexpr char LanguageSwitch = 'L';         // the camera's language code
constexpr char KeysSwitch = 'K';             // the key script, in place of the keyboard
constexpr char TraceSwitch = 'T';            // the trace file
constexpr char FrameSwitch = 'F';            // the frame file, written at each refresh
constexpr char NumberedFramesSwitch = 'N';   // with /F: a frame file of its own for each refresh
constexpr char TraceLimitSwitch = 'X';       // the most bytes the trace file may take
constexpr char ChangeRegistersSwitch = 'R';  // changes every register a far routine need not keep

// The trace file holds exactly the lines of the trace, each ended by LF alone, so that /X counts
// what the runner's trace counts. LUMIFIRM ends a program whose trace would pass /X with this
// line (the limit in decimal in place of %lu), which the runner takes for its own fault.
constexpr char TraceLimitReport[] = "the trace passed its limit of %lu bytes (/X)";

// A key script holds one pass a line: the event word in hex (at most KeyWordDigits digits), a
// blank, and how many polls the pass lasts in decimal (32 bits), the line ended by CR LF, LF
// or CR. A line of L and a language code in hex (16 bits) is no pass: the camera's language is
// that code from there on, as a key script's language switches leave it. After the last pass
// the program gets [menu].
constexpr unsigned KeyWordDigits = 8;
constexpr std::size_t KeyLineLongest = KeyWordDigits + 1 + 10 + 2;
constexpr char LanguageLineLetter = 'L';

// A pass's line as the runner writes it, "00000040 3\r\n", NUL-terminated into `to`, which
// holds KeyLineLongest + 1 bytes; its length.
inline std::size_t FormatKeyLine(char* to, std::uint32_t eventWord, std::uint32_t polls)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    std::size_t length = 0;
    for (unsigned digit = KeyWordDigits; digit-- > 0;) {
        to[length++] = HexDigits[(eventWord >> (4 * digit)) & 0x0F];
    }
    to[length++] = ' ';
    char decimal[10];
    std::size_t count = 0;
    do {
        decimal[count++] = static_cast<char>('0' + polls % 10);
        polls /= 10;
    } while (polls != 0);
    while (count != 0) {
        to[length++] = decimal[--count];
    }
    to[length++] = '\r';
    to[length++] = '\n';
    to[length] = '\0';
    return length;
}

// A language line as the runner writes it, "L 000B\r\n", NUL-terminated into `to`, which holds
// KeyLineLongest + 1 bytes; its length.
inline std::size_t FormatLanguageLine(char* to, std::uint16_t language)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    std::size_t length = 0;
    to[length++] = LanguageLineLetter;
    to[length++] = ' ';
    for (unsigned digit = 4; digit-- > 0;) {
        to[length++] = HexDigits[(language >> (4 * digit)) & 0x0F];
    }
    to[length++] = '\r';
    to[length++] = '\n';
    to[length] = '\0';
    return length;
}

// With /N each refresh writes a frame file of its own: the decimal digits that end the frame
// file's name, before its extension, count the refreshes, and each refresh counts them up by one
// before it writes ("C:\FRAMES\00000000.BIN" gives 00000001.BIN, 00000002.BIN, ...). Counts
// `path` up in place; false when its name ends in no digit or the digits have run out.
inline bool CountFrameName(char* path)
{
    char* end = path;
    char* dot = nullptr;
    for (; *end != '\0'; ++end) {
        if (*end == '.') {
            dot = end;
        } else if (*end == '\\' || *end == ':') {
            dot = nullptr;
        }
    }
    for (char* digit = dot != nullptr ? dot : end; digit != path;) {
        --digit;
        if (*digit < '0' || *digit > '9') {
            return false;
        }
        if (*digit != '9') {
            ++*digit;
            return true;
        }
        *digit = '0';
    }
    return false;
}

// The frame file: the display memory, DisplayWidth * DisplayHeight palette indices row by row,
// then the PaletteSize palette words, little-endian.
constexpr std::uint32_t FramePixelBytes = static_cast<std::uint32_t>(DisplayWidth) * DisplayHeight;
constexpr std::uint32_t FramePaletteOffset = FramePixelBytes;
constexpr std::uint32_t FrameFileBytes = FramePixelBytes + 2u * PaletteSize;

}  // namespace lumifirm
