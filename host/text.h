// Text output at a pixel cursor over a grid of 22 x 48 pixel cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "platform/far_pointer.h"

constexpr std::size_t PrintBufferSize = 80;

struct TextCursor {
    std::uint16_t x;
    std::uint16_t y;
};

// Where the next print goes; lives for the whole run.
extern TextCursor textCursor;

void SetTextCell(std::uint16_t column, std::uint16_t row);

// Formats printf-style, draws the text at the cursor and moves the cursor on. A format that ends
// in a newline starts a new row; the newline itself is not drawn.
void ScreenPrint(std::uint8_t refresh, std::uint16_t foreground, std::uint16_t background,
                 const char* format, ...);

// The same for code page 866 texts, recoded to ISO 8859-5 for the firmware's font.
void ScreenPrintRecoded(std::uint8_t refresh, std::uint16_t foreground, std::uint16_t background,
                        const char* format, ...);

void DrawTextAt(FarPointer text, std::uint16_t x, std::uint16_t y, std::uint16_t foreground,
                std::uint16_t background, std::uint8_t refresh);

// Code page 866 to ISO 8859-5, in place: 0x80..0xAF move up by 0x30, every other byte stays.
void RecodeCp866ToIso88595(char* text);
