#include "host/shapes.h"

#include "host/display.h"
#include "host/services.h"

void FillBox(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
             std::uint16_t colour, std::uint8_t refresh)
{
    if (width == 0 || height == 0) {
        return;
    }
    HostFillRect(x, y, width, height, 0, colour);
    if (refresh != 0) {
        RefreshScreen();
    }
}

namespace {

// Whether a size x size square at (x, y) lies wholly on the screen. Compared as unsigned, a
// negative coordinate is far off the screen too.
bool DotFits(std::uint16_t x, std::uint16_t y, std::uint8_t size)
{
    return size != 0 && x <= DisplayWidth - size && y <= DisplayHeight - size;
}

// The walk of DrawThickLine with its major axis fixed (y when MajorIsY, else x), its state in
// plain values: the fill of a dot is made ready once, and only its corner changes.
//
// The corner is walked in 32 bits. A line's extents are at most MaxLineExtent, so x and y stay
// within 65536 of 0, and a coordinate fits the screen as a 16-bit word exactly when it does as
// a 32-bit unsigned number: both take a negative one as far off the screen.
template <bool MajorIsY, int majorStep, int minorStep>
void WalkDots(std::int32_t x, std::int32_t y, std::int32_t major, std::int32_t minor,
              std::uint8_t size, std::uint16_t colour)
{
    const std::uint32_t lastX = DisplayWidth - size;
    const std::uint32_t lastY = DisplayHeight - size;
    const FarCall6 dot = PrepareFillRect(size, size, 0, colour);
    // The walk along the axes: a along the major one, b along the minor one.
    std::int32_t a = MajorIsY ? y : x;
    std::int32_t b = MajorIsY ? x : y;
    const auto plot = [&](std::int32_t atA, std::int32_t atB) {
        const std::int32_t dotX = MajorIsY ? atB : atA;
        const std::int32_t dotY = MajorIsY ? atA : atB;
        if (static_cast<std::uint32_t>(dotX) <= lastX && static_cast<std::uint32_t>(dotY) <= lastY) {
            HostFillRect(static_cast<std::uint16_t>(dotX), static_cast<std::uint16_t>(dotY), dot);
        }
    };
    const std::int32_t end = a + major * majorStep;
    const std::int32_t twiceMajor = 2 * major;
    const std::int32_t twiceMinor = 2 * minor;

    plot(a, b);
    std::int32_t err = twiceMinor - major;
    while (a != end) {
        while (err >= 0) {
            b += minorStep;
            plot(a, b);
            err -= twiceMajor;
        }
        a += majorStep;
        plot(a, b);
        err += twiceMinor;
    }
}

}  // namespace

void PlotDot(std::int16_t x, std::int16_t y, std::uint8_t size, std::uint16_t colour)
{
    const auto ux = static_cast<std::uint16_t>(x);
    const auto uy = static_cast<std::uint16_t>(y);
    if (DotFits(ux, uy, size)) {
        HostFillRect(ux, uy, size, size, 0, colour);
    }
}

void DrawThickLine(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                   std::uint8_t size, std::uint16_t colour)
{
    // A line of size 0 has no dot to draw.
    if (size == 0) {
        return;
    }
    // The extents, their doubles and the error term all fit 16 bits (MaxLineExtent), so the
    // walk's wider arithmetic gives the same steps.
    const std::int32_t dx = x1 - x0;
    const std::int32_t dy = y1 - y0;
    const std::int32_t sx = dx < 0 ? -1 : 1;
    const std::int32_t sy = dy < 0 ? -1 : 1;
    const std::int32_t extentX = dx < 0 ? -dx : dx;
    const std::int32_t extentY = dy < 0 ? -dy : dy;
    // Every dot is PlotDot's square of the line's size and colour.
    if (extentY > extentX) {
        if (sy > 0) {
            sx > 0 ? WalkDots<true, 1, 1>(x0, y0, extentY, extentX, size, colour)
                   : WalkDots<true, 1, -1>(x0, y0, extentY, extentX, size, colour);
        } else {
            sx > 0 ? WalkDots<true, -1, 1>(x0, y0, extentY, extentX, size, colour)
                   : WalkDots<true, -1, -1>(x0, y0, extentY, extentX, size, colour);
        }
    } else {
        if (sx > 0) {
            sy > 0 ? WalkDots<false, 1, 1>(x0, y0, extentX, extentY, size, colour)
                   : WalkDots<false, 1, -1>(x0, y0, extentX, extentY, size, colour);
        } else {
            sy > 0 ? WalkDots<false, -1, 1>(x0, y0, extentX, extentY, size, colour)
                   : WalkDots<false, -1, -1>(x0, y0, extentX, extentY, size, colour);
        }
    }
}
