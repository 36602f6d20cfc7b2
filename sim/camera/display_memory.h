// The firmware's display memory: 720 x 480 pixels, each one of the 16 palette indices. What the
// program draws lands here; RenderFrame turns it into colours for a window, a PNG or a test.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/glyph_text.h"
#include "platform/display.h"

namespace sim {

// One colour of a rendered frame, 8 bits a channel.
struct Rgb {
    std::uint8_t r, g, b;
};

static_assert(sizeof(Rgb) == 3, "a frame is packed RGB, three bytes a pixel");

inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }

// The display in colour: DisplayWidth * DisplayHeight pixels, row-major.
struct Frame {
    std::vector<Rgb> pixels;

    // Black off the frame (and for a frame that holds too few pixels).
    Rgb At(int x, int y) const;
};

class Display {
public:
    Display();

    // Sets every pixel of the rectangle that lies on the display. The program's coordinates come
    // from its own arithmetic, so any value is taken, huge and negative ones included; nothing
    // outside the display memory is ever written.
    void Fill(long x, long y, long width, long height, std::uint8_t index);

    void Clear(std::uint8_t index);

    // Points off the display are ignored.
    void Set(int x, int y, std::uint8_t index);

    // 0 for points off the display.
    std::uint8_t At(int x, int y) const;

    // DisplayWidth * DisplayHeight indices, row-major.
    const std::uint8_t* Pixels() const { return pixels_.data(); }

private:
    std::vector<std::uint8_t> pixels_;
};

// Draws the NUL-terminated ISO 8859-5 text with the first cell's top-left corner at (x, y), from
// `glyphs`, as the firmware draws a text block (firmware::DrawGlyphText): a cell per byte,
// condensed to end at the right edge when it would pass it. Whatever falls off the display is
// dropped.
void DrawGlyphText(Display& display, const firmware::GlyphTable& glyphs, long x, long y, const char* iso88595Text,
                   std::uint8_t foreground, bool paintBackground, std::uint8_t background);

// The colour of a palette word (firmware/palette_decode.h) as a frame holds it; a transparent
// word decodes as if it were opaque.
Rgb PaletteRgb(std::uint16_t word);

// The display's colours under the 16 palette words (firmware/palette_decode.h). A pixel whose word is
// transparent shows what lies behind the firmware's overlay; the desktop has nothing there, so
// it renders black. An index above 15 (which the firmware never stores) uses its low four bits.
Frame RenderFrame(const Display& display, const std::uint16_t palette[PaletteSize]);

// The same into `frame`, whose pixels are reused: a refresh then allocates nothing.
void RenderFrameInto(const Display& display, const std::uint16_t palette[PaletteSize], Frame* frame);

}  // namespace sim
