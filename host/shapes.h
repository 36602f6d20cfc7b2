// Filled boxes, square dots and thick lines on the firmware's rectangle fill.
#pragma once

#include <cstdint>

// Passes the rectangle to the firmware unclipped; an empty box draws nothing, not even a refresh.
void FillBox(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
             std::uint16_t colour, std::uint8_t refresh);

// A size x size square at (x, y), drawn only when all of it lies on the screen.
void PlotDot(std::int16_t x, std::int16_t y, std::uint8_t size, std::uint16_t colour);

// The longest extent along either axis that a line may have.
constexpr std::int16_t MaxLineExtent = 16383;

// A chain of dots from (x0, y0) to (x1, y1), one per point of a walk of single-axis steps.
void DrawThickLine(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                   std::uint8_t size, std::uint16_t colour);
