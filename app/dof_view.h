// What the calculator and the browser draw alike: the two-zone diagram and the printed results.
#pragma once

#include <cstdint>

#include "optics/dof.h"

struct DiagramLayout {
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t subjectY;  // far bars grow up from it, near bars down
    std::uint8_t barScale;   // pixels that stand for one subject distance
    std::int16_t apexX;      // the angle lines start here and end on the top edge
    std::int16_t apexY;
    std::uint32_t angleConstant;
};

struct TextCell {
    std::uint16_t column;
    std::uint16_t row;
};

struct ResultLayout {
    TextCell farLimit;
    TextCell nearLimit;
    TextCell depth;
    TextCell distance;
    TextCell hyperfocal;
    std::uint8_t leadingBlank;  // the calculator's result texts start with a blank
};

// The diagram box, the zone for twice the circle of confusion (light green) under the zone for
// the circle itself (dark green), the subject line and the two angle lines. Returns the dark
// green result, the one whose values are printed.
DofResult DrawDofDiagram(const DiagramLayout& layout, const ShotSettings& settings,
                         std::uint8_t cocUnits);

// Far limit, near limit, depth, distance and hyperfocal distance, in metres.
void PrintDofResults(const ResultLayout& layout, const DofResult& result, std::uint16_t distanceCm);
