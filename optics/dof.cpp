#include "optics/dof.h"

std::uint32_t HyperfocalDistance(std::uint16_t focalLength, std::uint8_t fNumber,
                                 std::uint8_t circleOfConfusion)
{
    const auto divisor = static_cast<std::uint16_t>(circleOfConfusion * fNumber);
    if (divisor == 0) {
        return 0;
    }
    const std::uint32_t dividend = static_cast<std::uint32_t>(focalLength) * focalLength;
    return dividend / divisor;
}

// s * H / (H + s) and s * H / (H - s) are written as s - s * s / (H + s) and s + s * s / (H - s):
// the same truncated quotients, but s * s always fits 32 bits where s * H may not.
std::uint16_t NearLimit(std::uint16_t distanceCm, std::uint32_t hyperfocalCm)
{
    const std::uint32_t s = distanceCm;
    const std::uint32_t sum = hyperfocalCm + s;
    if (sum == 0) {
        return 0;
    }
    const std::uint32_t square = s * s;
    const std::uint32_t roundedUp = square / sum + (square % sum != 0 ? 1 : 0);
    return static_cast<std::uint16_t>(s - roundedUp);
}

std::uint32_t FarLimit(std::uint16_t distanceCm, std::uint32_t hyperfocalCm)
{
    const std::uint32_t s = distanceCm;
    return s + s * s / (hyperfocalCm - s);
}

DofResult ComputeDof(const ShotSettings& settings, std::uint8_t circleOfConfusion)
{
    DofResult result{};
    result.hyperfocalCm =
        HyperfocalDistance(settings.focalLength, settings.fNumber, circleOfConfusion);
    result.nearCm = NearLimit(settings.distanceCm, result.hyperfocalCm);
    if (settings.distanceCm < result.hyperfocalCm) {
        result.farInfinite = 0;
        result.farCm = FarLimit(settings.distanceCm, result.hyperfocalCm);
        result.depthCm = result.farCm - result.nearCm;
    } else {
        result.farInfinite = 1;
    }
    return result;
}

std::uint8_t FarBarHeight(const DofResult& result, std::uint16_t distanceCm, std::uint8_t barScale)
{
    const std::uint32_t s = distanceCm;
    if (result.farInfinite != 0 || result.farCm >= 2 * s) {
        return barScale;
    }
    // Here far - s < s, so s is not 0 and the product stays below barScale * 65536.
    return static_cast<std::uint8_t>(barScale * (result.farCm - s) / s);
}

std::uint8_t NearBarHeight(const DofResult& result, std::uint16_t distanceCm, std::uint8_t barScale)
{
    // At distance 0 there is no scale to draw a near zone on.
    if (distanceCm == 0) {
        return 0;
    }
    const std::uint32_t s = distanceCm;
    return static_cast<std::uint8_t>(barScale * (s - result.nearCm) / s);
}

std::uint32_t AngleHalfWidth(std::uint16_t focalLength, std::uint32_t angleConstant)
{
    const std::uint32_t twiceFocal = 2 * static_cast<std::uint32_t>(focalLength);
    if (twiceFocal == 0) {
        return MaxAngleHalfWidth;
    }
    const std::uint32_t halfWidth = angleConstant / twiceFocal;
    return halfWidth < MaxAngleHalfWidth ? halfWidth : MaxAngleHalfWidth;
}
