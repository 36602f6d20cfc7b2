#include "sim/palette.h"

#include "sim/palette_decode.h"

namespace sim {

bool IsTransparentWord(std::uint16_t word)
{
    return IsTransparentPaletteWord(word);
}

Rgb DecodePaletteWord(std::uint16_t word)
{
    const PaletteColour colour = DecodePaletteColour(word);
    return Rgb{colour.red, colour.green, colour.blue};
}

}  // namespace sim
