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

void PlotDot(std::int16_t x, std::int16_t y, std::uint8_t size, std::uint16_t colour)
{
    // Compared as unsigned, a negative coordinate is far off the screen too.
    const auto ux = static_cast<std::uint16_t>(x);
    const auto uy = static_cast<std::uint16_t>(y);
    if (size == 0 || ux > ScreenWidth - size || uy > ScreenHeight - size) {
        return;
    }
    HostFillRect(ux, uy, size, size, 0, colour);
}

void DrawThickLine(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                   std::uint8_t size, std::uint16_t colour)
{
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

    std::int16_t x = x0;
    std::int16_t y = y0;
    PlotDot(x, y, size, colour);
    auto err = static_cast<std::int16_t>(twiceMinor - major);
    for (std::int16_t step = 0; step < major; ++step) {
        while (err >= 0) {
            if (majorIsY) {
                x = static_cast<std::int16_t>(x + sx);
            } else {
                y = static_cast<std::int16_t>(y + sy);
            }
            PlotDot(x, y, size, colour);
            err = static_cast<std::int16_t>(err - twiceMajor);
        }
        if (majorIsY) {
            y = static_cast<std::int16_t>(y + sy);
        } else {
            x = static_cast<std::int16_t>(x + sx);
        }
        PlotDot(x, y, size, colour);
        err = static_cast<std::int16_t>(err + twiceMinor);
    }
}
