// Depth-of-field arithmetic: hyperfocal distance, limits of sharpness, diagram bars, angle.
//
// Units: focal length in 0.01 mm, F-number in 0.1, distances in cm, circle of confusion in
// 0.1 um. With these, f * f / (c * N) is directly the hyperfocal distance in cm.
#pragma once

#include <cstdint>

struct ShotSettings {
    std::uint16_t focalLength;
    std::uint8_t fNumber;
    std::uint16_t distanceCm;
};

struct DofResult {
    // Held at 32 bits: a long lens at a wide aperture puts it beyond 655 m.
    std::uint32_t hyperfocalCm;
    std::uint16_t nearCm;
    // The distance is at or beyond the hyperfocal distance: sharp from the near limit on.
    std::uint8_t farInfinite;
    std::uint32_t farCm;    // only when farInfinite is 0
    std::uint32_t depthCm;  // only when farInfinite is 0
};

// 0 when c * N is 0: without an aperture there is no hyperfocal distance to speak of.
std::uint32_t HyperfocalDistance(std::uint16_t focalLength, std::uint8_t fNumber,
                                 std::uint8_t circleOfConfusion);
std::uint16_t NearLimit(std::uint16_t distanceCm, std::uint32_t hyperfocalCm);
// Only for a distance below the hyperfocal distance.
std::uint32_t FarLimit(std::uint16_t distanceCm, std::uint32_t hyperfocalCm);

DofResult ComputeDof(const ShotSettings& settings, std::uint8_t circleOfConfusion);

// Bar heights in pixels, 0 to barScale: barScale pixels stand for one subject distance.
std::uint8_t FarBarHeight(const DofResult& result, std::uint16_t distanceCm, std::uint8_t barScale);
std::uint8_t NearBarHeight(const DofResult& result, std::uint16_t distanceCm, std::uint8_t barScale);

// The widest spread an angle line is given, so that it stays a line that can be walked.
constexpr std::uint32_t MaxAngleHalfWidth = 16383;

// Horizontal spread of each edge of the angle of view at the diagram's full height.
std::uint32_t AngleHalfWidth(std::uint16_t focalLength, std::uint32_t angleConstant);
