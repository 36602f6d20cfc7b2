// How the firmware turns one of its 16-bit palette words (platform/display.h gives their fields)
// into a colour, in integer arithmetic. Freestanding, so that every firmware stand-in, the
// real-mode one for DOS PCs included, decodes with this one function and gets the same colours.
//
// Decoding is YCbCr (BT.601, full range) with two firmware rules:
//
// - A chroma step is 32 in 8-bit units, a quarter of the half range, so that 4-bit chroma can
//   reach the edge of the colour cube: the largest steps clip there, which is how the program's
//   words get saturated red, green and blue.
// - A luminance floor of 7 per step of the larger chroma: Y = max(Y, 7 * max(|Cb|, |Cr|)). The
//   program's colour words all have luminance 0, and chroma on zero luminance would decode to
//   near black; the floor lifts a strong colour to where it shows, while a grey (no chroma)
//   keeps its luminance, so 0xC000 stays black and reads on every colour the program puts
//   under it.
//
// The program's words, index 0..15, decode to:
//
//   0x3F00 transparent (every text's background)      0xC022 (104,   0, 127)
//   0xC003 (156,   0,  21)                            0xC044 (207,   0, 255)
//   0xC007 (255,   0,  49) red                        0xCA00 ( 40,  40,  40)
//   0xC080 ( 56, 144,   0) dark green                 0xD000 ( 64,  64,  64)
//   0xC088 (  0, 255,   0) light green                0xDC00 (113, 113, 113)
//   0xC010 (  7,   0,  64)                            0xFF00 (255, 255, 255) light box, light text
//   0xC020 ( 14,   0, 127) screen background          0xC000 (  0,   0,   0) dark text
//   0xC070 ( 49,   0, 255) blue
//   0xE070 (129,  52, 255)
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace firmware {

// Whether drawing with colour index `colour` under the 16 palette words changes the display: an
// index the palette has, whose word is not transparent. Every other colour leaves the pixels.
constexpr bool Paints(const std::uint16_t (&palette)[PaletteSize], std::uint16_t colour)
{
    return colour < PaletteSize && !IsTransparentPaletteWord(palette[colour]);
}

struct PaletteColour {
    std::uint8_t red, green, blue;
};

namespace palette_detail {

constexpr int SignedNibble(unsigned nibble)
{
    return nibble >= 8 ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
}

constexpr int Magnitude(int value)
{
    return value < 0 ? -value : value;
}

// A channel held as `scaled` = value * scale, rounded to the nearest step and clipped to 0..255.
constexpr std::uint8_t Channel(long scaled, long scale)
{
    const long rounded = scaled + scale / 2;
    if (rounded < 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(rounded / scale > 255 ? 255 : rounded / scale);
}

}  // namespace palette_detail

// YCbCr (BT.601, full range, coefficients in thousandths and millionths), with a chroma step of
// 32 and a luminance floor of 7 per step of the larger chroma.
constexpr PaletteColour DecodePaletteColour(std::uint16_t word)
{
    using namespace palette_detail;
    const int luminanceStep = (word >> PaletteLuminanceShift) & PaletteLuminanceMask;
    const int cbStep = SignedNibble((word >> PaletteCbShift) & PaletteChromaMask);
    const int crStep = SignedNibble((word >> PaletteCrShift) & PaletteChromaMask);
    const int larger = Magnitude(cbStep) > Magnitude(crStep) ? Magnitude(cbStep) : Magnitude(crStep);
    const int floor = 7 * larger;
    const long y = luminanceStep * 255 / 63 > floor ? luminanceStep * 255 / 63 : floor;
    const long cb = cbStep * 32L;
    const long cr = crStep * 32L;
    return PaletteColour{Channel(1000 * y + 1402 * cr, 1000),
                         Channel(1000000 * y - 344136 * cb - 714136 * cr, 1000000),
                         Channel(1000 * y + 1772 * cb, 1000)};
}

}  // namespace firmware
