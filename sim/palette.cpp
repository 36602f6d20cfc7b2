#include "sim/palette.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

constexpr int ChromaStep = 32;
constexpr int LuminanceFloorPerStep = 7;

int SignedNibble(unsigned nibble)
{
    return nibble >= 8 ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
}

std::uint8_t Channel(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

}  // namespace

bool IsTransparentWord(std::uint16_t word)
{
    return (word & 0xC000) == 0;
}

Rgb DecodePaletteWord(std::uint16_t word)
{
    const int luminanceStep = (word >> 8) & 0x3F;
    const int cbStep = SignedNibble((word >> 4) & 0x0F);
    const int crStep = SignedNibble(word & 0x0F);

    const int floor = LuminanceFloorPerStep * std::max(std::abs(cbStep), std::abs(crStep));
    const double y = std::max(luminanceStep * 255 / 63, floor);
    const double cb = cbStep * ChromaStep;
    const double cr = crStep * ChromaStep;
    return Rgb{Channel(y + 1.402 * cr), Channel(y - 0.344136 * cb - 0.714136 * cr),
               Channel(y + 1.772 * cb)};
}

}  // namespace sim
