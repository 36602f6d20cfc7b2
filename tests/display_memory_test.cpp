// The simulated camera's display memory: rectangles filled and points set, clipped to the
// display whatever their coordinates, and the frame rendered from it through the palette.
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "sim/camera/display_memory.h"
#include "testkit/display_probe.h"

namespace {

using sim::Display;
using sim::Rgb;
using test::BoundsOf;
using test::Box;
using test::CountIndex;
using test::Ground;
using test::Ink;
using test::ProgramPalette;

struct FillCase {
    const char* name;
    long x, y, width, height;
    Box expected;  // what lands on the display; empty when nothing does
};

TEST(DisplayFill, WritesExactlyTheVisiblePartOfAnyRectangle)
{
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
        Display display;
        display.Fill(c.x, c.y, c.width, c.height, Ink);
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
    const Point points[] = {{0, 0, true}, {719, 479, true}, {719, 0, true}, {0, 479, true}, {-1, 0, false},
                            {0, -1, false}, {720, 0, false}, {0, 480, false}, {INT_MIN, INT_MAX, false}};
    for (const Point& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        Display display;
        display.Set(p.x, p.y, Ink);
        EXPECT_EQ(CountIndex(display, Ink), p.onDisplay ? 1 : 0);
        EXPECT_EQ(display.At(p.x, p.y), p.onDisplay ? Ink : 0);
    }
}

TEST(DisplayClear, SetsEveryPixelAndFollowsFills)
{
    Display display;
    EXPECT_EQ(CountIndex(display, 0), long{DisplayWidth} * DisplayHeight);
    display.Fill(100, 100, 10, 10, Ink);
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
    for (int i = 0; i < 16; ++i) {
        display.Fill(i * 45, 0, 45, DisplayHeight, static_cast<std::uint8_t>(i));
    }
    const sim::Frame frame = sim::RenderFrame(display, palette);
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const Rgb expected = IsTransparentPaletteWord(palette[i]) ? Rgb{0, 0, 0} : sim::PaletteRgb(palette[i]);
        EXPECT_EQ(frame.At(i * 45, 0), expected);
        EXPECT_EQ(frame.At(i * 45 + 44, DisplayHeight - 1), expected);
    }
    // Index 15 holds the transparent word here: nothing behind the overlay, black.
    EXPECT_EQ(frame.At(15 * 45 + 10, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(frame.At(0, 0), (Rgb{0, 0, 0}));  // 0xC000
    EXPECT_EQ(frame.At(1 * 45, 0), (Rgb{255, 255, 255}));  // 0xFF00
}

}  // namespace
