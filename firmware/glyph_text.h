// The firmware's text, as every stand-in of the camera's firmware draws it: ISO 8859-5 bytes,
// one glyph per text cell (platform/display.h), from one table of glyphs rendered once, at build
// time, by lumivard-make-glyphs (firmware/make_glyphs.cpp). The desktop simulator, the web page
// and the firmware stand-in for DOS PCs all draw through this file, so a text gives the same
// pixels everywhere.
//
// Freestanding: no C library and nothing beyond <cstddef> and <cstdint>, so that a real-mode
// build can compile it as it is.
//
// A text block that fits the display is drawn a cell per byte. One that would pass the display's
// right edge is condensed so that it ends at the edge: every display column of the block takes
// the glyph column that lies at the same fraction of the text's full width (nearest below), so
// the characters get narrower and keep their height and their font.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace firmware {

// 256 glyphs, one per ISO 8859-5 byte; for each a row of 22 bits, three bytes little-endian,
// where bit (TextCellWidth - 1 - column) is ink. Controls and blanks have no ink.
struct GlyphTable {
    std::uint8_t rows[256][TextCellHeight][3];
};

// The table lumivard-make-glyphs rendered when the program was built (glyph_table.cpp in the
// build folder, and glyphs.bin beside it with the same bytes), and what it was rendered from.
extern const GlyphTable BuiltInGlyphs;
struct GlyphTableSource {
    const char* fontPath;
    int pixelSize;
    int baseline;  // rows from a cell's top to the baseline
};
extern const GlyphTableSource BuiltInGlyphsSource;

// The ink of one glyph row.
inline std::uint32_t GlyphRowBits(const GlyphTable& table, unsigned char byte, int row)
{
    const std::uint8_t* bits = table.rows[byte][row];
    return static_cast<std::uint32_t>(bits[0]) | static_cast<std::uint32_t>(bits[1]) << 8 |
           static_cast<std::uint32_t>(bits[2]) << 16;
}

// The box a text block of `length` bytes takes with its first cell's top-left corner at (x, y):
// a cell per byte, or, condensed, from x to the display's right edge. Its height is one cell.
struct TextBox {
    long x;
    long y;
    long width;
    long height;
};
TextBox TextBlockBox(long x, long y, std::size_t length);

// Calls `ink(context, px, py)` for every ink pixel of the text block that lies on the display,
// row by row from the top, left to right. Nothing else is drawn: a firmware that paints the
// text's background fills TextBlockBox first.
void ForEachInkPixel(const GlyphTable& table, long x, long y, const unsigned char* text,
                     std::size_t length, void (*ink)(void* context, int px, int py), void* context);

// Draws a text block of `length` ISO 8859-5 bytes into a firmware's display memory, which offers
// Fill(x, y, width, height, index) and Set(x, y, index), both clipped to the display: with
// paintBackground the block's box is filled with `background` first; without it (the
// transparent background, the usual case) only ink pixels are set. Bytes with no glyph (the
// controls) draw nothing but take their cell.
template <typename DisplayMemory>
void DrawGlyphText(DisplayMemory& display, const GlyphTable& glyphs, long x, long y,
                   const unsigned char* text, std::size_t length, std::uint8_t foreground,
                   bool paintBackground, std::uint8_t background)
{
    if (paintBackground) {
        const TextBox box = TextBlockBox(x, y, length);
        display.Fill(box.x, box.y, box.width, box.height, background);
    }
    struct Ink {
        DisplayMemory* display;
        std::uint8_t colour;
    } ink{&display, foreground};
    ForEachInkPixel(
        glyphs, x, y, text, length,
        [](void* context, int px, int py) {
            auto* target = static_cast<Ink*>(context);
            target->display->Set(px, py, target->colour);
        },
        &ink);
}

}  // namespace firmware
