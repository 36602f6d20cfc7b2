// The simulated camera's display side: display memory, palette words, text and PNG files.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/camera/display_memory.h"
#include "firmware/font.h"
#include "firmware/palette_decode.h"
#include "sim/runner/png_writer.h"
#include "sim/camera/trace.h"

namespace sim {

// Colours in failure messages as (r, g, b).
void PrintTo(const Rgb& c, std::ostream* out)
{
    *out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

}  // namespace sim

namespace {

using sim::Display;
using sim::Rgb;
using ::testing::HasSubstr;

// The palette the program installs, index 0..15.
const std::uint16_t ProgramPalette[16] = {0x3F00, 0xC003, 0xC007, 0xC080, 0xC088, 0xC010, 0xC020, 0xC070,
                                          0xE070, 0xC022, 0xC044, 0xCA00, 0xD000, 0xDC00, 0xFF00, 0xC000};

// Three different indices, none of them 0, the index a new Display holds. A test can therefore
// tell drawn ink, painted background and untouched pixels apart by value alone.
constexpr std::uint8_t Ink = 9;
constexpr std::uint8_t Paper = 5;
constexpr std::uint8_t Ground = 3;

// A rectangle as [left, right) x [top, bottom).
struct Box {
    // Right and bottom are exclusive, so right - left is the width, and the area of {0, 0, 0, 0}
    // is zero. Tables of cases use that box to mean that nothing shows.
    long left, top, right, bottom;
    bool Holds(long x, long y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Scans the whole display rather than the expected area, so a stray pixel written anywhere raises
// the count and fails an exact comparison.
long CountIndex(const Display& display, std::uint8_t index)
{
    long count = 0;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            count += display.At(x, y) == index ? 1 : 0;
        }
    }
    return count;
}

// The smallest box around the pixels of `index`; empty (right <= left) when there are none.
Box BoundsOf(const Display& display, std::uint8_t index)
{
    // The edges start inside out, so the first match sets all four; the + 1 keeps right and bottom
    // exclusive. With no match the extremes stay, and right - left would then overflow a long, so
    // make sure there is ink before subtracting.
    Box box{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            if (display.At(x, y) == index) {
                box = Box{std::min<long>(box.left, x), std::min<long>(box.top, y), std::max<long>(box.right, x + 1),
                          std::max<long>(box.bottom, y + 1)};
            }
        }
    }
    return box;
}

// ---- Display memory ----

struct FillCase {
    const char* name;
    long x, y, width, height;
    Box expected;  // what lands on the display; empty when nothing does
};

TEST(DisplayFill, WritesExactlyTheVisiblePartOfAnyRectangle)
{
    // The right edge of a rectangle is x + width, cut to the display: -10 + 25 = 15 leaves columns
    // 0 to 14. In the extreme rows that sum may overflow, as 600 + LONG_MAX does, or just stay off
    // the display, as LONG_MIN + LONG_MAX = -1 does. The row reaching in from -1000000000 ends at
    // 10 and so shows ten columns.
    const FillCase cases[] = {
        {"inside", 10, 20, 30, 40, {10, 20, 40, 60}},
        {"whole display", 0, 0, 720, 480, {0, 0, 720, 480}},
        {"larger than the display", -5, -5, 800, 600, {0, 0, 720, 480}},
        {"partly off the left", -10, 5, 25, 3, {0, 5, 15, 8}},
        {"partly off the top", 5, -10, 3, 25, {5, 0, 8, 15}},
        {"partly off the right", 700, 5, 50, 3, {700, 5, 720, 8}},
        {"partly off the bottom", 5, 470, 3, 50, {5, 470, 8, 480}},
        {"last pixel", 719, 479, 1, 1, {719, 479, 720, 480}},
        {"just off the right", 720, 0, 10, 10, {0, 0, 0, 0}},
        {"just off the bottom", 0, 480, 10, 10, {0, 0, 0, 0}},
        {"ends at the left edge", -10, 0, 10, 10, {0, 0, 0, 0}},
        {"ends at the top edge", 0, -10, 10, 10, {0, 0, 0, 0}},
        {"zero width", 10, 10, 0, 10, {0, 0, 0, 0}},
        {"negative width", 10, 10, -5, 10, {0, 0, 0, 0}},
        {"negative height", 10, 10, 5, -10, {0, 0, 0, 0}},
        {"huge width", 600, 7, LONG_MAX, 2, {600, 7, 720, 9}},
        {"huge height", 7, 400, 2, LONG_MAX, {7, 400, 9, 480}},
        {"huge position", LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX, {0, 0, 0, 0}},
        {"most negative position, huge size", LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, {0, 0, 0, 0}},
        {"very negative position reaching in", -1000000000L, 3, 1000000010L, 2, {0, 3, 10, 5}},
        {"near the largest position", LONG_MAX - 5, 0, 10, 10, {0, 0, 0, 0}},
        {"most negative width", 10, 10, LONG_MIN, 10, {0, 0, 0, 0}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new display for each case, so ink left by an earlier rectangle can't be counted.
        Display display;
        display.Fill(c.x, c.y, c.width, c.height, Ink);
        // Count and bounds together prove the shape: when the number of ink pixels equals the area
        // of their bounding box, the box has no holes and nothing lies outside it. For "partly off
        // the left" that is 15 * 3 = 45 pixels.
        const long expectedCount = (c.expected.right - c.expected.left) * (c.expected.bottom - c.expected.top);
        EXPECT_EQ(CountIndex(display, Ink), expectedCount);
        if (expectedCount > 0) {
            const Box bounds = BoundsOf(display, Ink);
            EXPECT_EQ(bounds.left, c.expected.left);
            EXPECT_EQ(bounds.top, c.expected.top);
            EXPECT_EQ(bounds.right, c.expected.right);
            EXPECT_EQ(bounds.bottom, c.expected.bottom);
        }
    }
}

TEST(DisplaySet, IgnoresPointsOffTheDisplay)
{
    struct Point {
        int x, y;
        bool onDisplay;
    };
    // The four corners are the last accepted points; the others miss by one on each side, or by as
    // far as an int goes.
    const Point points[] = {{0, 0, true}, {719, 479, true}, {719, 0, true}, {0, 479, true}, {-1, 0, false},
                            {0, -1, false}, {720, 0, false}, {0, 480, false}, {INT_MIN, INT_MAX, false}};
    for (const Point& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        Display display;
        display.Set(p.x, p.y, Ink);
        // Counting over the whole display also catches a point that was wrapped instead of
        // ignored, such as x = 720 landing at the start of the next row.
        EXPECT_EQ(CountIndex(display, Ink), p.onDisplay ? 1 : 0);
        // Reading is bounded like writing: At gives 0 for a point off the display.
        EXPECT_EQ(display.At(p.x, p.y), p.onDisplay ? Ink : 0);
    }
}

TEST(DisplayClear, SetsEveryPixelAndFollowsFills)
{
    Display display;
    EXPECT_EQ(CountIndex(display, 0), long{DisplayWidth} * DisplayHeight);
    display.Fill(100, 100, 10, 10, Ink);
    // Clearing after a fill shows that old ink is overwritten too; a Clear that touched only index
    // 0 pixels would leave 100 of them wrong.
    display.Clear(Ground);
    EXPECT_EQ(CountIndex(display, Ground), long{DisplayWidth} * DisplayHeight);
}

TEST(RenderFrame, MapsEachPixelThroughItsPaletteWord)
{
    // Reversed, so that a frame that used the index itself, or the wrong end of the palette,
    // shows.
    std::uint16_t palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = ProgramPalette[15 - i];
    }
    Display display;
    // Sixteen stripes of 45 columns cover the 720 columns exactly, one stripe for each index.
    for (int i = 0; i < 16; ++i) {
        display.Fill(i * 45, 0, 45, DisplayHeight, static_cast<std::uint8_t>(i));
    }
    const sim::Frame frame = sim::RenderFrame(display, palette);
    // Fatal on purpose: the reads through frame.At below rely on a full-size pixel vector.
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // The transparent word needs its own branch because its colour bits still decode: 0x3F00
        // has full luminance and PaletteRgb makes it white, while the frame must show black.
        const Rgb expected = IsTransparentPaletteWord(palette[i]) ? Rgb{0, 0, 0} : sim::PaletteRgb(palette[i]);
        // The first column at the top and the last column at the bottom of the stripe, so a shift
        // by one pixel shows at a border. Stripe 1 is read at columns 45 and 89.
        EXPECT_EQ(frame.At(i * 45, 0), expected);
        EXPECT_EQ(frame.At(i * 45 + 44, DisplayHeight - 1), expected);
    }
    // Index 15 holds the transparent word here: nothing behind the overlay, black.
    EXPECT_EQ(frame.At(15 * 45 + 10, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(frame.At(0, 0), (Rgb{0, 0, 0}));  // 0xC000
    EXPECT_EQ(frame.At(1 * 45, 0), (Rgb{255, 255, 255}));  // 0xFF00
}

// ---- Palette words ----

TEST(Palette, TransparencyIsTheTwoTopBitsClear)
{
    struct Case {
        std::uint16_t word;
        bool transparent;
    };
    // 0x3FFF and 0x4000 are neighbours on either side of the limit. One of the two top bits is
    // enough to make a word opaque, and the lower fourteen have no say.
    const Case cases[] = {{0x3F00, true}, {0x0000, true}, {0x3FFF, true}, {0x4000, false},
                          {0x8000, false}, {0xC000, false}, {0xFF00, false}, {0xC088, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsTransparentPaletteWord(c.word), c.transparent) << std::hex << c.word;
    }
}

double Linear(std::uint8_t channel)
{
    // Undoes the sRGB curve, which is a straight line near black and a power above it. Channel 10
    // gives 0.039 and takes the line; channel 11 gives 0.043 and takes the power.
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(Rgb c)
{
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

// The WCAG contrast ratio, 1 (none) to 21 (black on white).
double Contrast(std::uint16_t a, std::uint16_t b)
{
    const double la = RelativeLuminance(sim::PaletteRgb(a));
    const double lb = RelativeLuminance(sim::PaletteRgb(b));
    // Lighter over darker, so the order of the arguments doesn't matter and the ratio is at least
    // 1. The 0.05 keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Palette, EachWordOfTheProgramHasTheColourOfItsRole)
{
    struct Role {
        const char* name;
        std::uint16_t word;
        // A plain function pointer is enough because the lambdas in the table capture nothing. The
        // tests are loose ranges, so small changes in rounding don't fail them.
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
    // The light green would also pass the range test of the dark one, so the table alone doesn't
    // prove that the two differ in the right direction.
    EXPECT_GT(light.g, dark.g);
    EXPECT_GT(RelativeLuminance(light), RelativeLuminance(dark));
}

TEST(Palette, WhatTheProgramPrintsOverAColourCanBeRead)
{
    struct Pair {
        const char* name;
        std::uint16_t text, under;
        // The lowest contrast accepted for the pair. It is lower for lines and large shapes than
        // for text: pure green on white reaches only 1.05 / 0.7652, about 1.37, which passes the
        // last row's 1.2 and would fail as text.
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
        // The luminance field is the six bits under the two opacity bits, so y = 0 gives 0xC000
        // and y = 63 gives 0xFF00.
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
    // A nibble of 0xD is 13 - 16 = -3, the opposite of the 3 above. With luminance 129 in the
    // middle, red goes to 255 for +3 and to 0 for -3; near black or white, clamping could hide
    // part of the difference.
    const Rgb minusCr = sim::PaletteRgb(0xE00D);
    EXPECT_GT(plusCr.r, minusCr.r);
    EXPECT_LT(plusCr.g, minusCr.g);
    const Rgb plusCb = sim::PaletteRgb(0xE030);
    const Rgb minusCb = sim::PaletteRgb(0xE0D0);
    EXPECT_GT(plusCb.b, minusCb.b);
    EXPECT_LT(plusCb.g, minusCb.g);

    // Opacity does not change the colour.
    for (const std::uint16_t word : ProgramPalette) {
        // Drops the two opacity bits so that the same colour bits can be tried under both opaque
        // settings, 01 and 11.
        const auto low = static_cast<std::uint16_t>(word & 0x3FFF);
        EXPECT_EQ(sim::PaletteRgb(static_cast<std::uint16_t>(0x4000 | low)),
                  sim::PaletteRgb(static_cast<std::uint16_t>(0xC000 | low)))
            << std::hex << word;
    }
}

// The YCbCr decoding in double precision, the formula the firmware's integer decoding stands for.
Rgb DecodeInDoubles(std::uint16_t word)
{
    // Four-bit two's complement: 0 to 7 stay as they are, and 8 to 15 become -8 to -1.
    auto nibble = [](unsigned n) { return n >= 8 ? static_cast<int>(n) - 16 : static_cast<int>(n); };
    // Adding 0.5 makes the truncating cast round to nearest. The clamp has to come before the
    // cast, because converting a double outside the range of uint8_t is undefined.
    auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    const int luminanceStep = (word >> 8) & 0x3F;
    const int cbStep = nibble((word >> 4) & 0x0F);
    const int crStep = nibble(word & 0x0F);
    // The division is an integer one even here, so step 32 gives 129 and not 129.5; in doubles
    // some words would come out different. Strong chroma also sets a floor for the luminance:
    // 0xC080 has luminance 0 but a Cb step of -8, so y becomes 7 * 8 = 56.
    const double y = std::max(luminanceStep * 255 / 63, 7 * std::max(std::abs(cbStep), std::abs(crStep)));
    const double cb = cbStep * 32;
    const double cr = crStep * 32;
    // For 0xC080, y = 56, cb = -256 and cr = 0: red is 56, green is 56 + 88.1 = 144, and blue
    // falls far below zero and is clamped to 0.
    return Rgb{channel(y + 1.402 * cr), channel(y - 0.344136 * cb - 0.714136 * cr), channel(y + 1.772 * cb)};
}

TEST(Palette, TheIntegerDecodingEqualsTheFormulaForEveryWord)
{
    int differing = 0;
    // The counter must be wider than 16 bits: a uint16_t could never exceed 0xFFFF and the loop
    // would not end.
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        const Rgb exact = DecodeInDoubles(static_cast<std::uint16_t>(word));
        const Rgb decoded = sim::PaletteRgb(static_cast<std::uint16_t>(word));
        // The increment runs only for a mismatch, so differing counts them all while only the
        // first five are printed.
        if (!(decoded == exact) && ++differing <= 5) {
            ADD_FAILURE() << std::hex << word << ": " << ::testing::PrintToString(decoded) << " against "
                          << ::testing::PrintToString(exact);
        }
    }
    EXPECT_EQ(differing, 0);
}

// ---- Text ----

class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        // The font is looked up once for all tests of the fixture. release() passes ownership to
        // the raw static pointer, which TearDownTestSuite deletes; on failure it is null and the
        // reason is kept for SetUp to print.
        font_ = firmware::Font::Find(&error).release();
        findError_ = error;
    }
    static void TearDownTestSuite()
    {
        delete font_;
        font_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests and
    // Drawn can use font_ without checking it.
    void SetUp() override { ASSERT_NE(font_, nullptr) << findError_; }

    // The text drawn alone at (x, y) on a display of Ground.
    static Display Drawn(long x, long y, const char* text, bool paintBackground)
    {
        Display display;
        // Ground differs from both drawing colours, so afterwards a pixel still holding it was
        // left alone, and one holding Paper was painted as background.
        display.Clear(Ground);
        sim::DrawGlyphText(display, font_->Glyphs(), x, y, text, Ink, paintBackground, Paper);
        return display;
    }

    static firmware::Font* font_;
    static std::string findError_;
};

firmware::Font* FontTest::font_ = nullptr;
std::string FontTest::findError_;

TEST_F(FontTest, FindsAMonospacedFontThatFillsTheCell)
{
    EXPECT_FALSE(font_->Path().empty());
    // An advance of about 0.6 em in a 22-pixel cell.
    EXPECT_GE(font_->PixelSize(), 30);
    // A 22-pixel advance divided by 0.6 is about 37, so the range leaves room for fonts that are
    // somewhat wider or narrower.
    EXPECT_LE(font_->PixelSize(), 40);
    EXPECT_GT(font_->Baseline(), firmware::GlyphCellHeight / 2);
    EXPECT_LT(font_->Baseline(), firmware::GlyphCellHeight);
}

TEST_F(FontTest, EachGlyphStaysInsideItsCellAndFillsIt)
{
    struct Case {
        const char* name;
        // Texts are ISO 8859-5, one byte to a character, so the Cyrillic letters are written as
        // hex escapes; the same letters typed in a UTF-8 source would be two bytes each.
        const char* text;
        int leastWidth, leastHeight;
    };
    const Case cases[] = {
        {"A", "A", 16, 24},
        {"Zhe", "\xB6", 18, 24},   // Ж
        {"Shcha", "\xC9", 16, 28},  // Щ, with its tail
        {"W", "W", 18, 24},
        {"Io", "\xA1", 12, 30},   // Ё, dots above the capital
        {"Dje", "\xA2", 16, 24},  // Ђ overhangs its advance
        {"g", "g", 10, 24},
        {"bar", "|", 2, 32},
        {"underscore", "_", 18, 1},
    };
    // Well away from the display's edges, so ink that leaves the cell shows up instead of being
    // clipped.
    const Box cell{100, 100, 100 + firmware::GlyphCellWidth, 100 + firmware::GlyphCellHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Display display = Drawn(100, 100, c.text, false);
        const long ink = CountIndex(display, Ink);
        // Ink and untouched pixels must add up to the whole display: without a painted background
        // no third index may appear, such as Paper or a blended value.
        EXPECT_EQ(ink + CountIndex(display, Ground), long{DisplayWidth} * DisplayHeight);
        // Stops the case here when nothing was drawn, since the bounds of no pixels can't be
        // subtracted.
        ASSERT_GT(ink, 0);
        const Box bounds = BoundsOf(display, Ink);
        EXPECT_GE(bounds.left, cell.left);
        EXPECT_GE(bounds.top, cell.top);
        EXPECT_LE(bounds.right, cell.right);
        EXPECT_LE(bounds.bottom, cell.bottom);
        EXPECT_GE(bounds.right - bounds.left, c.leastWidth);
        EXPECT_GE(bounds.bottom - bounds.top, c.leastHeight);
    }
}

TEST_F(FontTest, GlyphsSitOnOneBaseline)
{
    // The bottom edge is exclusive, one past the last row with ink. A letter standing on the
    // baseline therefore gives exactly the baseline, without a correction by one.
    const auto bottom = [](const char* text) { return BoundsOf(Drawn(100, 100, text, false), Ink).bottom; };
    const auto top = [](const char* text) { return BoundsOf(Drawn(100, 100, text, false), Ink).top; };
    const long baseline = 100 + font_->Baseline();
    struct Case {
        const char* name;
        const char* text;
        bool descends;
    };
    const Case cases[] = {
        {"A", "A", false}, {"H", "H", false}, {"Zhe", "\xB6", false}, {"I", "\xB8", false}, {"x", "x", false},
        {"g", "g", true},  {"y", "y", true},  {"er", "\xE0", true},   {"u", "\xE3", true},   {"De", "\xB4", true},
        {"Tse", "\xC6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.descends) {
            // More than three rows, so that a round letter dipping slightly under the line would
            // not count as a descender.
            EXPECT_GT(bottom(c.text), baseline + 3);
        } else {
            EXPECT_EQ(bottom(c.text), baseline);
        }
    }
    EXPECT_LT(top("\xA1"), top("\xB5"));  // Ё rises above Е
    EXPECT_LT(top("H"), top("x"));

    // The line sits in the middle of the row: about as much room above the highest glyph as
    // below the lowest, and some on both sides, so that rows of text do not touch.
    const long above = top("\xA1\xB9") - 100;  // Ё Й
    // Both values count blank rows, and drawing several glyphs together gives the extreme of them
    // all. The bottom edge is exclusive, so the difference needs no + 1.
    const long below = 100 + firmware::GlyphCellHeight - bottom("|_\xC9\xE0y");
    EXPECT_GE(above, 1);
    EXPECT_GE(below, 1);
    EXPECT_LE(std::labs(above - below), 2) << above << " above, " << below << " below";
}

TEST_F(FontTest, LettersTakeOneCellEachAndBytesWithoutGlyphsTakeTheirCellToo)
{
    // Each text against its letters drawn one at a time, cell by cell: every pixel must agree.
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"two letters", "A\xB6"},
        {"space between", "A A"},
        {"control between", "A\x01\xB6"},
        {"C1 control and no-break space", "\x85\xA0W"},
        {"delete and newline", "\x7F\nA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cells of a text are laid out in one call here and one call per byte below. In the
        // control case the last letter must start at 50 + 2 * 22 = 94, although the byte before it
        // has no glyph.
        const Display together = Drawn(50, 200, c.text, false);
        Display apart;
        apart.Clear(Ground);
        for (int i = 0; c.text[i] != '\0'; ++i) {
            // A string of one byte and its terminator, since DrawGlyphText takes C strings.
            const char one[2] = {c.text[i], '\0'};
            sim::DrawGlyphText(apart, font_->Glyphs(), 50 + i * firmware::GlyphCellWidth, 200, one, Ink, false, Paper);
        }
        long differences = 0;
        for (int y = 0; y < DisplayHeight; ++y) {
            for (int x = 0; x < DisplayWidth; ++x) {
                differences += together.At(x, y) != apart.At(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differences, 0);
        // Without this, two displays on which nothing was drawn would count as agreeing.
        EXPECT_GT(CountIndex(together, Ink), 0);
    }
}

TEST_F(FontTest, BytesWithoutInkDrawNothing)
{
    for (const char* text : {" ", "\x01", "\n", "\x7F", "\x85", "\xA0", "   ", ""}) {
        SCOPED_TRACE(sim::QuoteIso88595(text));
        // Compares against the whole display, so a placeholder box for an unknown byte would fail
        // as well. The empty string must be accepted and draw nothing.
        EXPECT_EQ(CountIndex(Drawn(100, 100, text, false), Ground), long{DisplayWidth} * DisplayHeight);
    }
}

TEST_F(FontTest, BackgroundIsPaintedOnlyWhenAsked)
{
    // The literal is split because a hex escape takes every hex digit that follows: "\xB6A" would
    // be read as a single escape that doesn't fit in a char.
    const char* text = "\xB6" "A ";  // Ж, A and a space: three cells
    const Box cells{100, 100, 100 + 3 * firmware::GlyphCellWidth, 100 + firmware::GlyphCellHeight};
    const Display transparent = Drawn(100, 100, text, false);
    const Display painted = Drawn(100, 100, text, true);
    long inkTransparent = 0, inkPainted = 0;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            const std::uint8_t t = transparent.At(x, y);
            const std::uint8_t p = painted.At(x, y);
            if (!cells.Holds(x, y)) {
                // Fatal checks inside the pixel loop end the test at the first wrong pixel;
                // otherwise one misplaced cell could print thousands of failures.
                ASSERT_EQ(t, Ground) << x << "," << y;
                ASSERT_EQ(p, Ground) << x << "," << y;
                continue;
            }
            // The same ink either way; around it, the old pixels or the background.
            ASSERT_EQ(t == Ink, p == Ink) << x << "," << y;
            ASSERT_TRUE(t == Ink || t == Ground) << x << "," << y;
            ASSERT_TRUE(p == Ink || p == Paper) << x << "," << y;
            inkTransparent += t == Ink ? 1 : 0;
            inkPainted += p == Ink ? 1 : 0;
        }
    }
    EXPECT_GT(inkTransparent, 100);
    EXPECT_EQ(inkPainted, inkTransparent);
    // Ink and background together must fill the three cells completely, including the cell of the
    // space, which has no ink of its own.
    EXPECT_EQ(CountIndex(painted, Paper) + inkPainted, (cells.right - cells.left) * (cells.bottom - cells.top));
}

TEST_F(FontTest, TextOffTheLeftTopAndBottomEdgesIsClippedAndNothingElseChanges)
{
    // Every pixel that lands on the display must be the pixel that the same text shows when drawn
    // whole at (100, 100); every other pixel must stay as it was. None of these blocks passes the
    // right edge (those are condensed, below), and those beyond it show nothing.
    const char* text = "\xB6W";  // Ж W: ink near every edge of the cells
    const long textWidth = 2 * firmware::GlyphCellWidth;
    struct Place {
        long x, y;
    };
    // The text is 44 pixels wide, so x = 676 ends exactly at the right edge, 720, and x = -44 ends
    // exactly at the left one and shows nothing. The LONG_MAX and LONG_MIN places would overflow
    // if the block's far edge were simply added up.
    const Place places[] = {
        {676, 100}, {-10, 100}, {-30, 100}, {-44, 100}, {100, 470}, {100, 440}, {100, -30},
        {100, -47}, {100, -48}, {100, 480}, {720, 100}, {-15, -40}, {676, 460}, {LONG_MAX, 0},
        {LONG_MIN, 0}, {0, LONG_MAX}, {0, LONG_MIN}, {LONG_MAX - 10, LONG_MAX - 10}, {LONG_MIN, LONG_MIN},
    };
    for (const bool paintBackground : {false, true}) {
        const Display whole = Drawn(100, 100, text, paintBackground);
        for (const Place& place : places) {
            SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y) +
                         (paintBackground ? " painted" : " transparent"));
            const Display clipped = Drawn(place.x, place.y, text, paintBackground);
            long mismatches = 0;
            for (int y = 0; y < DisplayHeight; ++y) {
                for (int x = 0; x < DisplayWidth; ++x) {
                    // Compared so that nothing overflows for the extreme places.
                    const bool inText = place.x <= x && place.x > x - textWidth && place.y <= y &&
                                        place.y > y - firmware::GlyphCellHeight;
                    // The subtraction is reached only when the pixel lies in the text, so the
                    // difference is small and the cast loses nothing. For place.x = -10, display
                    // column 0 must show column 110 of the whole drawing.
                    const std::uint8_t expected = inText
                        ? whole.At(static_cast<int>(100 + (x - place.x)), static_cast<int>(100 + (y - place.y)))
                        : Ground;
                    mismatches += clipped.At(x, y) != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(FontTest, ABlockThatWouldPassTheRightEdgeIsCondensedToEndThere)
{
    // Twenty glyphs with ink in every cell, 440 pixels wide: whole at x = 0, condensed further
    // right. Each display column of a condensed block shows the column of the whole text at the
    // same fraction of its width; the block keeps its height and ends at the display's edge.
    const std::string text = "\xB6W\xB6W\xB6W\xB6W\xB6W\xB6W\xB6W\xB6W\xB6W\xB6W";
    const long full = static_cast<long>(text.size()) * firmware::GlyphCellWidth;
    for (const bool paintBackground : {false, true}) {
        const Display whole = Drawn(0, 100, text.c_str(), paintBackground);
        // 280 + 440 = 720 still fits, so 281 is the first position that has to be condensed, by
        // one column. At 719 the whole text is left with a single column.
        for (const long x : {281L, 300L, 400L, 550L, 700L, 719L}) {
            SCOPED_TRACE(std::to_string(x) + (paintBackground ? " painted" : " transparent"));
            const Display condensed = Drawn(x, 100, text.c_str(), paintBackground);
            const long width = DisplayWidth - x;
            long mismatches = 0;
            for (int y = 0; y < DisplayHeight; ++y) {
                for (int column = 0; column < DisplayWidth; ++column) {
                    const bool inBlock = column >= x && y >= 100 && y < 100 + firmware::GlyphCellHeight;
                    // Multiplying before dividing keeps the fraction until the end and then rounds
                    // down. At x = 400 the block is 320 wide, so column 404 shows column 4 * 440 /
                    // 320 = 5 of the whole text.
                    const std::uint8_t expected =
                        inBlock ? whole.At(static_cast<int>((column - x) * full / width), y) : Ground;
                    mismatches += condensed.At(column, y) != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(mismatches, 0);
            // The last glyph's ink reaches the edge: nothing of the text is cut off.
            EXPECT_GE(BoundsOf(condensed, Ink).right, DisplayWidth - 2);
        }
    }
    // One pixel short of the edge is not condensed: it fits.
    const Display fits = Drawn(DisplayWidth - full, 100, text.c_str(), false);
    const Display shifted = Drawn(0, 100, text.c_str(), false);
    EXPECT_EQ(BoundsOf(fits, Ink).right - BoundsOf(fits, Ink).left,
              BoundsOf(shifted, Ink).right - BoundsOf(shifted, Ink).left);
}

TEST(TextBlockBox, ACellPerByteOrToTheRightEdge)
{
    struct Case {
        long x;
        std::size_t length;
        long width;
    };
    // The width is 22 per byte, cut to 720 - x when the block starts on or left of the display and
    // would pass the edge: at 655 three bytes get 65 instead of 66. For x = -100 the limit is 820,
    // as the hidden part counts too. From x = 720 on the full width stays, and for LONG_MIN 720 -
    // x would overflow.
    const Case cases[] = {
        {0, 0, 0},        {0, 3, 66},         {654, 3, 66},         {655, 3, 65},
        {0, 32, 704},     {0, 33, 720},       {16, 32, 704},        {17, 32, 703},
        {22, 33, 698},    {719, 1, 1},
        {720, 3, 66},     {-100, 40, 820},    {-880, 40, 880},      {LONG_MAX, 5, 110},
        {LONG_MIN, 5, 110},
    };
    for (const Case& c : cases) {
        const firmware::TextBox box = firmware::TextBlockBox(c.x, 7, c.length);
        EXPECT_EQ(box.width, c.width) << c.x << " " << c.length;
        EXPECT_EQ(box.x, c.x);
        EXPECT_EQ(box.y, 7);
        EXPECT_EQ(box.height, firmware::GlyphCellHeight);
    }
}

TEST_F(FontTest, ADrawnTextRendersFast)
{
    // A screen is some 20 prints; the window redraws several screens a second.
    Display display;
    // A steady clock, so a change of the system time during the test can't distort the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    for (int screen = 0; screen < 50; ++screen) {
        for (int print = 0; print < 20; ++print) {
            sim::DrawGlyphText(display, font_->Glyphs(), 0, print * 24, "\xB3\xDB\xE3\xD1\xD8\xDD\xD0 2,35 \xDC f/2.8 50mm", Ink, print % 2 == 0,
                        Paper);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The average over fifty screens of twenty prints, half of them with a painted background,
    // must stay under 20 ms a screen; averaging evens out short pauses of the machine.
    EXPECT_LT(seconds / 50, 0.02);
}

TEST(Font, ReportsAFontThatCannotBeUsed)
{
    const std::string notAFont = (std::filesystem::temp_directory_path() / "lumivard-not-a-font.ttf").string();
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before Load opens it.
        std::ofstream(notAFont) << "plain text, no glyphs";
    }
    // Two different failures, a file that can't be opened and one that opens but holds no font.
    // Both must return null and name the path in the message.
    for (const std::string& path : {std::string("/nonexistent/lumivard/font.ttf"), notAFont}) {
        std::string error;
        EXPECT_EQ(firmware::Font::Load(path, &error), nullptr) << path;
        EXPECT_THAT(error, HasSubstr(path));
    }
    std::filesystem::remove(notAFont);
}

TEST(Font, TheEnvironmentCanNameTheFontFile)
{
    std::string error;
    const auto found = firmware::Font::Find(&error);
    ASSERT_NE(found, nullptr) << error;
    const char* before = std::getenv("LUMIVARD_FONT");
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    // Afterwards before serves only to tell whether the variable was set at all.
    const std::string saved = before != nullptr ? before : "";

    setenv("LUMIVARD_FONT", found->Path().c_str(), 1);
    const auto named = firmware::Font::Find(&error);
    ASSERT_NE(named, nullptr) << error;
    EXPECT_EQ(named->Path(), found->Path());

    // Naming the font that the search finds anyway doesn't prove that the variable is read. A
    // missing file does: Find must fail and name it, not fall back to another font.
    setenv("LUMIVARD_FONT", "/nonexistent/lumivard/named.ttf", 1);
    EXPECT_EQ(firmware::Font::Find(&error), nullptr);
    EXPECT_THAT(error, HasSubstr("/nonexistent/lumivard/named.ttf"));

    // Other tests in this process look up the font too, so the variable goes back to what it was.
    // One that was unset is removed rather than left as an empty string.
    if (before != nullptr) {
        setenv("LUMIVARD_FONT", saved.c_str(), 1);
    } else {
        unsetenv("LUMIVARD_FONT");
    }
}

// ---- PNG files ----

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("lumivard-display-test-" + name)).string();
}

TEST(Png, AFrameReadsBackPixelForPixel)
{
    sim::Frame frame;
    frame.pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            // Red follows x and green follows y, so swapped axes, flipped rows or exchanged
            // channels all show. The casts keep the low eight bits, and the products are taken
            // before the XOR: pixel (300, 2) becomes (44, 2, 50).
            frame.pixels[static_cast<std::size_t>(y * DisplayWidth + x)] =
                Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x * 7 ^ y * 3)};
        }
    }
    const std::string path = TempPath("round-trip.png");
    std::string error;
    ASSERT_TRUE(sim::WritePng(path, frame, &error)) << error;
    sim::Frame back;
    ASSERT_TRUE(sim::ReadPng(path, &back, &error)) << error;
    // Removed before the comparisons, so a failing one doesn't leave the file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(back.pixels.size(), frame.pixels.size());
    long differences = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        differences += back.pixels[i] != frame.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differences, 0);
}

TEST(Png, AFileThatCannotBeWrittenIsReported)
{
    sim::Frame frame;
    frame.pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    const std::string directory = std::filesystem::temp_directory_path().string();
    // One path lies in a directory that doesn't exist, the other is itself a directory, so opening
    // either for writing fails.
    for (const std::string& path : {std::string("/nonexistent/lumivard/frame.png"), directory}) {
        std::string error;
        EXPECT_FALSE(sim::WritePng(path, frame, &error)) << path;
        EXPECT_THAT(error, HasSubstr(path));
        // A message holding just the path would pass the check above; asking for more than ten
        // further characters makes sure that some reason comes with it.
        EXPECT_GT(error.size(), path.size() + 10) << "no cause in: " << error;
    }
    sim::Frame tooSmall;
    // Ten pixels can't fill a frame. WritePng has to refuse it without leaving a file, not even a
    // partly written one.
    tooSmall.pixels.resize(10);
    std::string error;
    EXPECT_FALSE(sim::WritePng(TempPath("too-small.png"), tooSmall, &error));
    EXPECT_FALSE(std::filesystem::exists(TempPath("too-small.png")));
}

TEST(Png, AFileThatIsNotAFrameIsReported)
{
    const std::string text = TempPath("not-a-png.png");
    {
        // As with the font, the stream closes at the end of the statement, so ReadPng sees the
        // complete text.
        std::ofstream(text) << "not a PNG";
    }
    for (const std::string& path : {std::string("/nonexistent/lumivard/frame.png"), text}) {
        std::string error;
        sim::Frame frame;
        EXPECT_FALSE(sim::ReadPng(path, &frame, &error)) << path;
        EXPECT_THAT(error, HasSubstr(path));
        // A failed read must leave the caller's frame empty, so no half-decoded picture can be
        // mistaken for a result.
        EXPECT_TRUE(frame.pixels.empty());
    }
    std::filesystem::remove(text);
}

}  // namespace
