// The trace file (/T): every firmware call and every DOS call of the program, one a line, as
// lumivard-dosbox reads it back, at most /X bytes of them. Lines are gathered in a buffer and
// written when it fills and at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/trace_line.h"
#include "platform/far_pointer.h"

namespace dosfirm {

// printf-style into a buffer, with the program's own vsnprintf.
void Format(char* to, std::size_t size, const char* format, ...);

// `value` as `digits` hex digits into `to`; returns the end.
char* PutHex(char* to, std::uint32_t value, int digits);
// The value of a hex digit, either case; -1 for any other character.
int HexDigit(int c);
// A NUL-terminated text at a far address, at most size - 1 bytes of it; its length.
std::size_t ReadFarText(FarPointer at, unsigned char* to, std::size_t size);

// One call's line (firmware/trace_line.h) and its line end; nothing without /T. Ends the
// program when the line would take the trace past its limit (/X).
void TraceHostCall(const firmware::HostCall& call);
void TraceDosCall(const firmware::DosCall& call);
// With /T, before the program starts: takes the buffer's memory from DOS and makes the file
// empty. False, with a one-line reason said, when either fails.
bool StartTrace();
// Writes what is gathered and closes the file: the end of the run. False when a write failed.
bool FinishTrace();
// Writes what is gathered so far. Before the stand-in waits for a key: a window closed while it
// waits ends DOSBox, and the trace up to that wait is then whole.
void FlushTrace();

}  // namespace dosfirm
