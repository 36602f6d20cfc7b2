// The calculator screen: zoom step, aperture and distance in, limits of sharpness out.
#pragma once

#include <cstdint>

#include "app/app_state.h"

constexpr std::uint8_t ZoomStepCount = 9;
constexpr std::uint8_t ApertureCount = 11;

extern const std::uint16_t ZoomFocalTable[ZoomStepCount];
extern const std::uint8_t ApertureTable[ApertureCount];
extern const std::uint8_t MinApertureByZoom[ZoomStepCount];

// The box under the settings line that marks the field up and down change: the zoom's, the
// aperture's or the distance's, one box width each from the left.
constexpr std::uint16_t SelectionBoxTop = 380;
constexpr std::uint16_t SelectionBoxWidth = 180;
constexpr std::uint16_t SelectionBoxHeight = 50;

// How far one key press moves the distance from `distanceCm`.
std::uint16_t DistanceStep(std::uint16_t distanceCm);

void CalculatorKeyStep(std::uint32_t eventWord, AppState& state);
void DrawCalculator(AppState& state);
