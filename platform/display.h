// The camera's display as the firmware offers it: its size, the text cell the firmware draws a
// character in, the text block of HostDrawText and the firmware's palette words.
#pragma once

#include <cstdint>

constexpr std::uint16_t DisplayWidth = 720;
constexpr std::uint16_t DisplayHeight = 480;

// The firmware draws one character per cell of this size, its top-left corner at the block's
// position plus the cell's width per character before it.
constexpr std::uint16_t TextCellWidth = 22;
constexpr std::uint16_t TextCellHeight = 48;

// The text block of HostDrawText: seven little-endian words.
struct DrawTextBlock {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t textOffset;
    std::uint16_t textSegment;
    std::uint16_t background;
    std::uint16_t foreground;
    std::uint16_t reserved;
};
static_assert(sizeof(DrawTextBlock) == 14, "the firmware reads seven words");

// The palette: 16 words, entry n the colour of index n. A word is
//
//   bits 15-14  opacity: 0 is transparent (drawing with the colour leaves the pixels as they are),
//               anything else is opaque
//   bits 13-8   luminance Y, 0..63
//   bits 7-4    Cb, a signed 4-bit step, -8..7
//   bits 3-0    Cr, a signed 4-bit step, -8..7
//
// and the firmware decodes it as firmware/palette_decode.h says.
constexpr std::uint8_t PaletteSize = 16;
constexpr std::uint16_t PaletteOpacityBits = 0xC000;
constexpr unsigned PaletteLuminanceShift = 8;
constexpr std::uint16_t PaletteLuminanceMask = 0x3F;
constexpr unsigned PaletteCbShift = 4;
constexpr unsigned PaletteCrShift = 0;
constexpr std::uint16_t PaletteChromaMask = 0x0F;

constexpr bool IsTransparentPaletteWord(std::uint16_t word)
{
    return (word & PaletteOpacityBits) == 0;
}
