// The firmware's palette words: which are transparent, what colour each decodes to, and that the
// program's words have the colours of their roles and read against each other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "firmware/palette_decode.h"
#include "platform/display.h"
#include "sim/camera/display_memory.h"
#include "testkit/display_probe.h"

namespace {

using sim::Rgb;
using test::ProgramPalette;

TEST(Palette, TransparencyIsTheTwoTopBitsClear)
{
    struct Case {
        std::uint16_t word;
        bool transparent;
    };
    const Case cases[] = {{0x3F00, true}, {0x0000, true}, {0x3FFF, true}, {0x4000, false},
                          {0x8000, false}, {0xC000, false}, {0xFF00, false}, {0xC088, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsTransparentPaletteWord(c.word), c.transparent) << std::hex << c.word;
    }
}

double Linear(std::uint8_t channel)
{
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(Rgb c)
{
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

// The WCAG contrast ratio, 1 (none) to 21 (black on white).
double Contrast(std::uint16_t a, std::uint16_t b)
{
    const double la = RelativeLuminance(sim::PaletteRgb(a));
    const double lb = RelativeLuminance(sim::PaletteRgb(b));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Palette, EachWordOfTheProgramHasTheColourOfItsRole)
{
    struct Role {
        const char* name;
        std::uint16_t word;
        bool (*fits)(Rgb);
    };
    const Role roles[] = {
        {"red", 0xC007, [](Rgb c) { return c.r >= 200 && c.r > 2 * c.g && c.r > 2 * c.b; }},
        {"blue", 0xC070, [](Rgb c) { return c.b >= 200 && c.b > 2 * c.r && c.b > 2 * c.g; }},
        {"dark green", 0xC080, [](Rgb c) { return c.g >= 100 && c.g > 2 * c.r && c.g > 2 * c.b; }},
        {"light green", 0xC088, [](Rgb c) { return c.g >= 200 && c.g > 2 * c.r && c.g > 2 * c.b; }},
        {"near white", 0xFF00, [](Rgb c) { return c.r >= 240 && c.g >= 240 && c.b >= 240; }},
        {"dark", 0xC000, [](Rgb c) { return c.r <= 40 && c.g <= 40 && c.b <= 40; }},
        {"dark background", 0xC020,
         [](Rgb c) { return RelativeLuminance(c) < 0.1 && c.b > c.r && c.b > c.g; }},
    };
    for (const Role& role : roles) {
        const Rgb c = sim::PaletteRgb(role.word);
        EXPECT_TRUE(role.fits(c)) << role.name << " " << std::hex << role.word << std::dec << " is (" << int{c.r}
                                  << ", " << int{c.g} << ", " << int{c.b} << ")";
    }
    const Rgb dark = sim::PaletteRgb(0xC080);
    const Rgb light = sim::PaletteRgb(0xC088);
    EXPECT_GT(light.g, dark.g);
    EXPECT_GT(RelativeLuminance(light), RelativeLuminance(dark));
}

TEST(Palette, WhatTheProgramPrintsOverAColourCanBeRead)
{
    struct Pair {
        const char* name;
        std::uint16_t text, under;
        double least;
    };
    const Pair pairs[] = {
        {"result values on the depth-of-field zone", 0xC000, 0xC080, 4.5},
        {"result values on the doubled zone", 0xC000, 0xC088, 4.5},
        {"result values on the light box", 0xC000, 0xFF00, 7.0},
        {"titles and help on the background", 0xFF00, 0xC020, 7.0},
        {"highlighted photo number on the background", 0xC007, 0xC020, 3.0},
        {"distance line on the light box", 0xC007, 0xFF00, 3.0},
        {"angle lines on the light box", 0xC070, 0xFF00, 3.0},
        {"the two zones against each other", 0xC088, 0xC080, 2.0},
        {"the zones against the light box", 0xC088, 0xFF00, 1.2},
    };
    for (const Pair& pair : pairs) {
        EXPECT_GE(Contrast(pair.text, pair.under), pair.least) << pair.name;
    }
}

TEST(Palette, DecodesAnyWordByItsFields)
{
    // Greys: no chroma, the luminance field alone, spread from black to white.
    int previous = -1;
    for (int y = 0; y < 64; ++y) {
        const Rgb c = sim::PaletteRgb(static_cast<std::uint16_t>(0xC000 | (y << 8)));
        ASSERT_EQ(c.r, c.g) << y;
        ASSERT_EQ(c.g, c.b) << y;
        EXPECT_GT(int{c.r}, previous) << y;
        previous = c.r;
    }
    EXPECT_EQ(sim::PaletteRgb(0xC000), (Rgb{0, 0, 0}));
    EXPECT_EQ(sim::PaletteRgb(0xFF00), (Rgb{255, 255, 255}));

    // The chroma nibbles are signed: at mid luminance +Cr is redder than -Cr, +Cb bluer than -Cb.
    const Rgb plusCr = sim::PaletteRgb(0xE003);
    const Rgb minusCr = sim::PaletteRgb(0xE00D);
    EXPECT_GT(plusCr.r, minusCr.r);
    EXPECT_LT(plusCr.g, minusCr.g);
    const Rgb plusCb = sim::PaletteRgb(0xE030);
    const Rgb minusCb = sim::PaletteRgb(0xE0D0);
    EXPECT_GT(plusCb.b, minusCb.b);
    EXPECT_LT(plusCb.g, minusCb.g);

    // Opacity does not change the colour.
    for (const std::uint16_t word : ProgramPalette) {
        const auto low = static_cast<std::uint16_t>(word & 0x3FFF);
        EXPECT_EQ(sim::PaletteRgb(static_cast<std::uint16_t>(0x4000 | low)),
                  sim::PaletteRgb(static_cast<std::uint16_t>(0xC000 | low)))
            << std::hex << word;
    }
}

// The YCbCr decoding in double precision, the formula the firmware's integer decoding stands for.
Rgb DecodeInDoubles(std::uint16_t word)
{
    auto nibble = [](unsigned n) { return n >= 8 ? static_cast<int>(n) - 16 : static_cast<int>(n); };
    auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    const int luminanceStep = (word >> 8) & 0x3F;
    const int cbStep = nibble((word >> 4) & 0x0F);
    const int crStep = nibble(word & 0x0F);
    const double y = std::max(luminanceStep * 255 / 63, 7 * std::max(std::abs(cbStep), std::abs(crStep)));
    const double cb = cbStep * 32;
    const double cr = crStep * 32;
    return Rgb{channel(y + 1.402 * cr), channel(y - 0.344136 * cb - 0.714136 * cr), channel(y + 1.772 * cb)};
}

TEST(Palette, TheIntegerDecodingEqualsTheFormulaForEveryWord)
{
    int differing = 0;
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        const Rgb exact = DecodeInDoubles(static_cast<std::uint16_t>(word));
        const Rgb decoded = sim::PaletteRgb(static_cast<std::uint16_t>(word));
        if (!(decoded == exact) && ++differing <= 5) {
            ADD_FAILURE() << std::hex << word << ": " << ::testing::PrintToString(decoded) << " against "
                          << ::testing::PrintToString(exact);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
