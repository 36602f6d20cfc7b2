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

// A line's walk: from its start, `major` steps along its major axis (y when MajorIsY, else x),
// and `minor` steps along the other, each followed by a dot. Both extents are at most
// MaxLineExtent, so twice either and the error term, which stays between -2 x major and
// 2 x minor, fit 16 bits.
struct LineWalk {
    std::int32_t x;
    std::int32_t y;
    std::int16_t major;
    std::int16_t minor;
};

// The walk of a line whose every dot lies on the screen: both ends do, and the walk moves
// towards the far end along each axis, so every dot between them does too. No dot is tested.
// The corner and the error term ride through each fill in the registers that the firmware keeps
// (FarCallWalk); the rest of the walk's state is constant. One instance for each direction of
// the steps, so that they are constants.
template <bool MajorIsY, int majorStep, int minorStep>
void WalkOnScreen(const LineWalk& line)
{
    FarCallWalk walk{static_cast<std::uint16_t>(line.x), static_cast<std::uint16_t>(line.y),
                     static_cast<std::int16_t>(2 * line.minor - line.major)};
    // The corner along the axes: a along the major one, b along the minor one.
    std::uint16_t& a = MajorIsY ? walk.word1 : walk.word0;
    std::uint16_t& b = MajorIsY ? walk.word0 : walk.word1;
    const auto end = static_cast<std::uint16_t>(a + line.major * majorStep);
    const auto twiceMajor = static_cast<std::int16_t>(2 * line.major);
    const auto twiceMinor = static_cast<std::int16_t>(2 * line.minor);

    const auto minorSteps = [&]() {
        do {
            b = static_cast<std::uint16_t>(b + minorStep);
            HostFillRect(walk);
            walk.carried = static_cast<std::int16_t>(walk.carried - twiceMajor);
        } while (walk.carried >= 0);
    };
    HostFillRect(walk);
    if (a == end) {
        return;
    }
    // Runs of steps along each axis in turn, the end tested right after the major step that may
    // reach it: the error term's sign then decides the next step with no test of its own.
    if (walk.carried >= 0) {
        minorSteps();
    }
    for (;;) {
        do {
            a = static_cast<std::uint16_t>(a + majorStep);
            HostFillRect(walk);
            if (a == end) {
                return;
            }
            walk.carried = static_cast<std::int16_t>(walk.carried + twiceMinor);
        } while (walk.carried < 0);
        minorSteps();
    }
}

// The same walk for a line that leaves the screen: each dot is tested, and those that do not
// fit are dropped. The corner is walked in 32 bits, within 65536 of 0 (MaxLineExtent), where a
// coordinate fits the screen as a 16-bit word exactly when it does as a 32-bit unsigned number:
// both take a negative one as far off the screen.
void WalkTested(const LineWalk& line, bool majorIsY, std::int32_t majorStep, std::int32_t minorStep,
                std::uint8_t size)
{
    const std::uint32_t lastX = DisplayWidth - size;
    const std::uint32_t lastY = DisplayHeight - size;
    std::int32_t a = majorIsY ? line.y : line.x;
    std::int32_t b = majorIsY ? line.x : line.y;
    const auto plot = [&]() {
        const std::int32_t dotX = majorIsY ? b : a;
        const std::int32_t dotY = majorIsY ? a : b;
        if (static_cast<std::uint32_t>(dotX) <= lastX && static_cast<std::uint32_t>(dotY) <= lastY) {
            FarCallWalk corner{static_cast<std::uint16_t>(dotX), static_cast<std::uint16_t>(dotY), 0};
            HostFillRect(corner);
        }
    };
    const std::int32_t end = a + line.major * majorStep;
    std::int32_t err = 2 * line.minor - line.major;
    plot();
    while (a != end) {
        while (err >= 0) {
            b += minorStep;
            plot();
            err -= 2 * line.major;
        }
        a += majorStep;
        plot();
        err += 2 * line.minor;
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
    const std::int32_t dx = x1 - x0;
    const std::int32_t dy = y1 - y0;
    const std::int32_t extentX = dx < 0 ? -dx : dx;
    const std::int32_t extentY = dy < 0 ? -dy : dy;
    const bool majorIsY = extentY > extentX;
    const LineWalk line{x0, y0, static_cast<std::int16_t>(majorIsY ? extentY : extentX),
                        static_cast<std::int16_t>(majorIsY ? extentX : extentY)};
    // Every dot is PlotDot's square of the line's size and colour, made ready once.
    PrepareFillRect(size, size, 0, colour);
    const auto ux0 = static_cast<std::uint16_t>(x0);
    const auto uy0 = static_cast<std::uint16_t>(y0);
    const auto ux1 = static_cast<std::uint16_t>(x1);
    const auto uy1 = static_cast<std::uint16_t>(y1);
    if (!DotFits(ux0, uy0, size) || !DotFits(ux1, uy1, size)) {
        const std::int32_t stepX = dx < 0 ? -1 : 1;
        const std::int32_t stepY = dy < 0 ? -1 : 1;
        WalkTested(line, majorIsY, majorIsY ? stepY : stepX, majorIsY ? stepX : stepY, size);
    } else if (majorIsY) {
        if (dy > 0) {
            dx < 0 ? WalkOnScreen<true, 1, -1>(line) : WalkOnScreen<true, 1, 1>(line);
        } else {
            dx < 0 ? WalkOnScreen<true, -1, -1>(line) : WalkOnScreen<true, -1, 1>(line);
        }
    } else {
        if (dx < 0) {
            dy < 0 ? WalkOnScreen<false, -1, -1>(line) : WalkOnScreen<false, -1, 1>(line);
        } else {
            dy < 0 ? WalkOnScreen<false, 1, -1>(line) : WalkOnScreen<false, 1, 1>(line);
        }
    }
}
