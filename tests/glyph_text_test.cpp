// The firmware's text: the font its glyphs are rendered from, and text blocks drawn from the
// glyphs into display memory, a cell per byte, clipped at the display's edges and condensed to
// end at its right edge.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firmware/font.h"
#include "firmware/glyph_text.h"
#include "sim/camera/display_memory.h"
#include "sim/camera/trace.h"
#include "testkit/display_probe.h"
#include "testkit/temp_folder.h"

namespace {

using sim::Display;
using test::BoundsOf;
using test::Box;
using test::CountIndex;
using test::Ground;
using test::Ink;
using test::Paper;
using ::testing::HasSubstr;

class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        font_ = firmware::Font::Find(&error).release();
        findError_ = error;
    }
    static void TearDownTestSuite()
    {
        delete font_;
        font_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(font_, nullptr) << findError_; }

    // The text drawn alone at (x, y) on a display of Ground.
    static Display Drawn(long x, long y, const char* text, bool paintBackground)
    {
        Display display;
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
    EXPECT_LE(font_->PixelSize(), 40);
    EXPECT_GT(font_->Baseline(), TextCellHeight / 2);
    EXPECT_LT(font_->Baseline(), TextCellHeight);
}

TEST_F(FontTest, EachGlyphStaysInsideItsCellAndFillsIt)
{
    struct Case {
        const char* name;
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
    const Box cell{100, 100, 100 + TextCellWidth, 100 + TextCellHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Display display = Drawn(100, 100, c.text, false);
        const long ink = CountIndex(display, Ink);
        EXPECT_EQ(ink + CountIndex(display, Ground), long{DisplayWidth} * DisplayHeight);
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
    const long below = 100 + TextCellHeight - bottom("|_\xC9\xE0y");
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
        const Display together = Drawn(50, 200, c.text, false);
        Display apart;
        apart.Clear(Ground);
        for (int i = 0; c.text[i] != '\0'; ++i) {
            const char one[2] = {c.text[i], '\0'};
            sim::DrawGlyphText(apart, font_->Glyphs(), 50 + i * TextCellWidth, 200, one, Ink, false, Paper);
        }
        long differences = 0;
        for (int y = 0; y < DisplayHeight; ++y) {
            for (int x = 0; x < DisplayWidth; ++x) {
                differences += together.At(x, y) != apart.At(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_GT(CountIndex(together, Ink), 0);
    }
}

TEST_F(FontTest, BytesWithoutInkDrawNothing)
{
    for (const char* text : {" ", "\x01", "\n", "\x7F", "\x85", "\xA0", "   ", ""}) {
        SCOPED_TRACE(sim::QuoteIso88595(text));
        EXPECT_EQ(CountIndex(Drawn(100, 100, text, false), Ground), long{DisplayWidth} * DisplayHeight);
    }
}

TEST_F(FontTest, BackgroundIsPaintedOnlyWhenAsked)
{
    const char* text = "\xB6" "A ";  // Ж, A and a space: three cells
    const Box cells{100, 100, 100 + 3 * TextCellWidth, 100 + TextCellHeight};
    const Display transparent = Drawn(100, 100, text, false);
    const Display painted = Drawn(100, 100, text, true);
    long inkTransparent = 0, inkPainted = 0;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            const std::uint8_t t = transparent.At(x, y);
            const std::uint8_t p = painted.At(x, y);
            if (!cells.Holds(x, y)) {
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
    EXPECT_EQ(CountIndex(painted, Paper) + inkPainted, (cells.right - cells.left) * (cells.bottom - cells.top));
}

TEST_F(FontTest, TextOffTheLeftTopAndBottomEdgesIsClippedAndNothingElseChanges)
{
    // Every pixel that lands on the display must be the pixel that the same text shows when drawn
    // whole at (100, 100); every other pixel must stay as it was. None of these blocks passes the
    // right edge (those are condensed, below), and those beyond it show nothing.
    const char* text = "\xB6W";  // Ж W: ink near every edge of the cells
    const long textWidth = 2 * TextCellWidth;
    struct Place {
        long x, y;
    };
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
                                        place.y > y - TextCellHeight;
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
    const long full = static_cast<long>(text.size()) * TextCellWidth;
    for (const bool paintBackground : {false, true}) {
        const Display whole = Drawn(0, 100, text.c_str(), paintBackground);
        for (const long x : {281L, 300L, 400L, 550L, 700L, 719L}) {
            SCOPED_TRACE(std::to_string(x) + (paintBackground ? " painted" : " transparent"));
            const Display condensed = Drawn(x, 100, text.c_str(), paintBackground);
            const long width = DisplayWidth - x;
            long mismatches = 0;
            for (int y = 0; y < DisplayHeight; ++y) {
                for (int column = 0; column < DisplayWidth; ++column) {
                    const bool inBlock = column >= x && y >= 100 && y < 100 + TextCellHeight;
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
    // A block that ends exactly at the edge fits: it is the whole text, moved, column for column.
    const Display fits = Drawn(DisplayWidth - full, 100, text.c_str(), false);
    const Display whole = Drawn(0, 100, text.c_str(), false);
    long mismatches = 0;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int column = 0; column < full; ++column) {
            mismatches += fits.At(static_cast<int>(DisplayWidth - full + column), y) != whole.At(column, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(TextBlockBox, ACellPerByteOrToTheRightEdge)
{
    struct Case {
        long x;
        std::size_t length;
        long width;
    };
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
        EXPECT_EQ(box.height, TextCellHeight);
    }
}

TEST_F(FontTest, ADrawnTextRendersFast)
{
    // A screen is some 20 prints; the window redraws several screens a second.
    Display display;
    const auto start = std::chrono::steady_clock::now();
    for (int screen = 0; screen < 50; ++screen) {
        for (int print = 0; print < 20; ++print) {
            sim::DrawGlyphText(display, font_->Glyphs(), 0, print * 24, "\xB3\xDB\xE3\xD1\xD8\xDD\xD0 2,35 \xDC f/2.8 50mm", Ink, print % 2 == 0,
                        Paper);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds / 50, 0.02);
}

TEST(Font, ReportsAFontThatCannotBeUsed)
{
    const test::TempFolder folder("lumivard-font");
    const std::string notAFont = folder.Write("not-a-font.ttf", std::string("plain text, no glyphs")).string();
    for (const std::string& path : {std::string("/nonexistent/lumivard/font.ttf"), notAFont}) {
        std::string error;
        EXPECT_EQ(firmware::Font::Load(path, &error), nullptr) << path;
        EXPECT_THAT(error, HasSubstr(path));
    }
}

TEST(Font, TheEnvironmentCanNameTheFontFile)
{
    std::string error;
    const auto found = firmware::Font::Find(&error);
    ASSERT_NE(found, nullptr) << error;
    const char* before = std::getenv("LUMIVARD_FONT");
    const std::string saved = before != nullptr ? before : "";

    setenv("LUMIVARD_FONT", found->Path().c_str(), 1);
    const auto named = firmware::Font::Find(&error);
    ASSERT_NE(named, nullptr) << error;
    EXPECT_EQ(named->Path(), found->Path());

    setenv("LUMIVARD_FONT", "/nonexistent/lumivard/named.ttf", 1);
    EXPECT_EQ(firmware::Font::Find(&error), nullptr);
    EXPECT_THAT(error, HasSubstr("/nonexistent/lumivard/named.ttf"));

    if (before != nullptr) {
        setenv("LUMIVARD_FONT", saved.c_str(), 1);
    } else {
        unsetenv("LUMIVARD_FONT");
    }
}

}  // namespace
