// How the firmware turns one of its 16-bit palette words into a colour, in integer arithmetic
// (palette.h describes the encoding). Freestanding, so that every firmware stand-in, the
// real-mode one for DOS PCs included, decodes with this one function and gets the same colours.
#pragma once

#include <cstdint>

namespace sim {

struct PaletteColour {
    std::uint8_t red, green, blue;
};

constexpr bool IsTransparentPaletteWord(std::uint16_t word)
{
    return (word & 0xC000) == 0;
}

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
    const int luminanceStep = (word >> 8) & 0x3F;
    const int cbStep = SignedNibble((word >> 4) & 0x0F);
    const int crStep = SignedNibble(word & 0x0F);
    const int larger = Magnitude(cbStep) > Magnitude(crStep) ? Magnitude(cbStep) : Magnitude(crStep);
    const int floor = 7 * larger;
    const long y = luminanceStep * 255 / 63 > floor ? luminanceStep * 255 / 63 : floor;
    const long cb = cbStep * 32L;
    const long cr = crStep * 32L;
    return PaletteColour{Channel(1000 * y + 1402 * cr, 1000),
                         Channel(1000000 * y - 344136 * cb - 714136 * cr, 1000000),
                         Channel(1000 * y + 1772 * cb, 1000)};
}

}  // namespace sim
