// What the tests of the simulated display share: the palette the program installs, and the
// display memory read back by palette index (how many pixels hold one, the box around them).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>

#include "platform/display.h"
#include "sim/camera/display_memory.h"

namespace sim {

// Colours in failure messages as (r, g, b).
inline void PrintTo(const Rgb& c, std::ostream* out)
{
    *out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

}  // namespace sim

namespace test {

// The palette the program installs, index 0..15.
constexpr std::uint16_t ProgramPalette[16] = {0x3F00, 0xC003, 0xC007, 0xC080, 0xC088, 0xC010, 0xC020, 0xC070,
                                              0xE070, 0xC022, 0xC044, 0xCA00, 0xD000, 0xDC00, 0xFF00, 0xC000};

// Indices the tests draw with: ink on paper, over a ground that shows what was left alone.
constexpr std::uint8_t Ink = 9;
constexpr std::uint8_t Paper = 5;
constexpr std::uint8_t Ground = 3;

// A rectangle as [left, right) x [top, bottom).
struct Box {
    long left, top, right, bottom;
    bool Holds(long x, long y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline long CountIndex(const sim::Display& display, std::uint8_t index)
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
inline Box BoundsOf(const sim::Display& display, std::uint8_t index)
{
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

}  // namespace test
