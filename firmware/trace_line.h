// The trace's lines: one a call of the program, a host call or a DOS call, written the same by
// every firmware stand-in, the simulated camera's and LUMIFIRM's, so that one run's trace is the
// same text whichever stand-in made it.
//
//   HostPollInput -> 00000040          HostDrawText 132 96 0 1 "F/2.8"
//   HostGetModelCode -> 12467          HostFillRect 0 0 720 480 0 1
//   DosChangeDir "d:\DCIM" -> 0        DosFindFirst "???CANON" 16 -> "100CANON" (or none, error 3)
//   DosOpen "d:\DCIM\100CANON\IMG_0001.JPG" -> 5 (or error 2)    DosRead 5 2 -> 2
//
// A host call is its service's name (platform/service_tables.h) and what it was given: the
// words pushed, or what they point at (the palette's words, the text block and its text), and
// what it answered where it answers something. Freestanding: LUMIFIRM builds it for real mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "platform/dos.h"
#include "platform/service_tables.h"

namespace firmware {

// Where a line's bytes go, a piece at a time: a string on the desktop, LUMIFIRM's trace buffer.
// A line holds no line end; whoever keeps it adds one.
struct TraceSink {
    void (*put)(void* context, const char* bytes, std::size_t size);
    void* context;
};

// How a quoted string shows its bytes. Both quote, show `"` as \" and a byte below 20h as \xNN,
// and every other byte as the UTF-8 of its ISO 8859-5 character; a text the program draws shows
// a backslash as \\, a DOS name as it is (it separates the name's folders, and a name holds no
// quote to mistake it for).
enum class Quoting { Text, DosName };

// `size` bytes, or fewer up to a NUL, quoted.
void PutQuoted(TraceSink sink, const unsigned char* bytes, std::size_t size, Quoting quoting);

// A code point (of the Basic Multilingual Plane) as UTF-8.
void PutUtf8(TraceSink sink, char32_t codePoint);

// A host call as the firmware served it.
struct HostCall {
    HostOperation operation;
    const std::uint16_t* words;       // as pushed, words[0] first: the service row's count of them
    std::uint32_t answer = 0;         // HostPollInput's event word, HostGetLanguage's and
                                      // HostGetModelCode's code
    const std::uint16_t* palette = nullptr;  // HostSetPalette: the PaletteSize words it read
    const DrawTextBlock* block = nullptr;    // HostDrawText: the block it read,
    const unsigned char* text = nullptr;     // and its text, without the NUL
    std::size_t textLength = 0;
};

void PutHostCall(TraceSink sink, const HostCall& call);

// A DOS call of the program and what DOS answered.
struct DosCall {
    std::uint8_t function;                  // AH (DosFunction)
    const unsigned char* name = nullptr;    // DosChangeDir's, DosOpen's path, DosFindFirst's pattern
    std::size_t nameLength = 0;
    std::uint16_t handle = 0;               // DosSeek's, DosRead's, DosClose's
    std::uint32_t argument = 0;             // DosSetDrive's drive, DosFindFirst's attributes,
                                            // DosSeek's offset, DosRead's count asked for
    std::uint16_t error = 0;                // 0, or DOS's error code
    std::uint16_t answer = 0;               // DosOpen's handle, DosRead's count read
    const unsigned char* found = nullptr;   // a search's match, its NUL-terminated name
    std::size_t foundLength = 0;            // at most: a DosFindBlock's name
};

// Nothing for the calls the trace leaves out (DosSetTransferArea: the searches' lines show what
// it did); a function the program does not call is shown by its number.
void PutDosCall(TraceSink sink, const DosCall& call);

}  // namespace firmware
