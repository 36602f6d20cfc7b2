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
    const auto dx = static_cast<std::int16_t>(x1 - x0);
    const auto dy = static_cast<std::int16_t>(y1 - y0);
    const std::int16_t sx = dx < 0 ? -1 : 1;
    const std::int16_t sy = dy < 0 ? -1 : 1;
    const auto extentX = static_cast<std::int16_t>(dx < 0 ? -dx : dx);
    const auto extentY = static_cast<std::int16_t>(dy < 0 ? -dy : dy);
    const bool majorIsY = extentY > extentX;
    const std::int16_t major = majorIsY ? extentY : extentX;
    const std::int16_t minor = majorIsY ? extentX : extentY;
    const auto twiceMajor = static_cast<std::int16_t>(2 * major);
    const auto twiceMinor = static_cast<std::int16_t>(2 * minor);

    // Every dot is PlotDot's square of the line's size and colour: the fill is made ready
    // once, and the walk moves its corner, x and y as 16-bit words.
    const auto lastX = static_cast<std::uint16_t>(DisplayWidth - size);
    const auto lastY = static_cast<std::uint16_t>(DisplayHeight - size);
    FillRectCall dot = PrepareFillRect(size, size, 0, colour);
    std::uint16_t& x = dot.word[FillRectCall::X];
    std::uint16_t& y = dot.word[FillRectCall::Y];
    x = static_cast<std::uint16_t>(x0);
    y = static_cast<std::uint16_t>(y0);
    const auto plot = [&] {
        if (x <= lastX && y <= lastY) {
            HostFillRect(dot);
        }
    };
    std::uint16_t& majorCoordinate = majorIsY ? y : x;
    std::uint16_t& minorCoordinate = majorIsY ? x : y;
    const auto majorStep = static_cast<std::uint16_t>(majorIsY ? sy : sx);
    const auto minorStep = static_cast<std::uint16_t>(majorIsY ? sx : sy);

    plot();
    auto err = static_cast<std::int16_t>(twiceMinor - major);
    for (std::int16_t step = 0; step < major; ++step) {
        while (err >= 0) {
            minorCoordinate = static_cast<std::uint16_t>(minorCoordinate + minorStep);
            plot();
            err = static_cast<std::int16_t>(err - twiceMajor);
        }
        majorCoordinate = static_cast<std::uint16_t>(majorCoordinate + majorStep);
        plot();
        err = static_cast<std::int16_t>(err + twiceMinor);
    }
}
