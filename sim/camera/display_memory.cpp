#include "sim/camera/display_memory.h"

#include <algorithm>
#include <cstring>

#include "firmware/palette_decode.h"

namespace sim {

namespace {

// The part of [start, start + length) that lies in [0, limit), as [*begin, *end); false when
// nothing does. Written so that no sum can overflow: start + length is formed only when start
// is negative (a negative plus a positive) or when length is known to be below limit - start.
bool ClipSpan(long start, long length, long limit, long* begin, long* end)
{
    if (length <= 0 || start >= limit) {
        return false;
    }
    if (start >= 0) {
        *begin = start;
        *end = length >= limit - start ? limit : start + length;
    } else {
        const long stop = start + length;
        if (stop <= 0) {
            return false;
        }
        *begin = 0;
        *end = std::min(stop, limit);
    }
    return true;
}

}  // namespace

void DrawGlyphText(Display& display, const firmware::GlyphTable& glyphs, long x, long y, const char* iso88595Text,
                   std::uint8_t foreground, bool paintBackground, std::uint8_t background)
{
    if (iso88595Text == nullptr) {
        return;
    }
    firmware::DrawGlyphText(display, glyphs, x, y, reinterpret_cast<const unsigned char*>(iso88595Text),
                            std::strlen(iso88595Text), foreground, paintBackground, background);
}

Rgb Frame::At(int x, int y) const
{
    if (x < 0 || x >= DisplayWidth || y < 0 || y >= DisplayHeight) {
        return Rgb{0, 0, 0};
    }
    const std::size_t offset = static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x);
    return offset < pixels.size() ? pixels[offset] : Rgb{0, 0, 0};
}

Display::Display() : pixels_(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, 0) {}

void Display::Fill(long x, long y, long width, long height, std::uint8_t index)
{
    long left = 0, right = 0, top = 0, bottom = 0;
    if (!ClipSpan(x, width, DisplayWidth, &left, &right) ||
        !ClipSpan(y, height, DisplayHeight, &top, &bottom)) {
        return;
    }
    const auto rowLength = static_cast<std::size_t>(right - left);
    for (long row = top; row < bottom; ++row) {
        std::memset(&pixels_[static_cast<std::size_t>(row * DisplayWidth + left)], index, rowLength);
    }
}

void Display::Clear(std::uint8_t index)
{
    std::fill(pixels_.begin(), pixels_.end(), index);
}

void Display::Set(int x, int y, std::uint8_t index)
{
    if (x >= 0 && x < DisplayWidth && y >= 0 && y < DisplayHeight) {
        pixels_[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)] = index;
    }
}

std::uint8_t Display::At(int x, int y) const
{
    if (x < 0 || x >= DisplayWidth || y < 0 || y >= DisplayHeight) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)];
}

Rgb PaletteRgb(std::uint16_t word)
{
    const firmware::PaletteColour colour = firmware::DecodePaletteColour(word);
    return Rgb{colour.red, colour.green, colour.blue};
}

Frame RenderFrame(const Display& display, const std::uint16_t palette[PaletteSize])
{
    Frame frame;
    RenderFrameInto(display, palette, &frame);
    return frame;
}

void RenderFrameInto(const Display& display, const std::uint16_t palette[PaletteSize], Frame* frame)
{
    // Decode the palette words once, then the frame is one table look-up a pixel.
    Rgb colours[PaletteSize];
    for (int i = 0; i < PaletteSize; ++i) {
        colours[i] = IsTransparentPaletteWord(palette[i]) ? Rgb{0, 0, 0} : PaletteRgb(palette[i]);
    }
    const std::size_t count = static_cast<std::size_t>(DisplayWidth) * DisplayHeight;
    frame->pixels.resize(count);
    // Every pixel but the last is stored as one 4-byte word whose fourth byte the next pixel
    // overwrites: one store a pixel rather than three halves the time a refresh takes.
    std::uint32_t words[PaletteSize];
    for (int i = 0; i < PaletteSize; ++i) {
        words[i] = 0;
        std::memcpy(&words[i], &colours[i], sizeof(Rgb));
    }
    auto* bytes = reinterpret_cast<unsigned char*>(frame->pixels.data());
    const std::uint8_t* indices = display.Pixels();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::memcpy(bytes + sizeof(Rgb) * i, &words[indices[i] & 0x0F], sizeof words[0]);
    }
    frame->pixels[count - 1] = colours[indices[count - 1] & 0x0F];
}

}  // namespace sim
