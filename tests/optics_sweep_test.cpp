// The depth-of-field arithmetic over the whole width of its inputs: every focal length, F-number,
// distance and circle of confusion that their 16 and 8 bits can hold, sampled densely and with
// every edge (0, 1, the powers of two, the largest values). Nothing may fault (built with
// UndefinedBehaviorSanitizer, a division by zero or a signed overflow ends the test), the limits
// must lie around the distance, the bars inside their scale, and every value must be what the
// textbook formulas give when worked out in 64 bits: H = f^2 / (c N), near = s H / (H + s),
// far = s H / (H - s).

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "optics/dof.h"

namespace {

using Wide = std::uint64_t;

// What the formulas give, in 64 bits; a zero divisor gives what the screens were promised: no
// hyperfocal distance without an aperture, a near limit of 0 at distance 0 with H = 0.
Wide ReferenceHyperfocal(Wide f, Wide n, Wide c)
{
    return c * n == 0 ? 0 : f * f / (c * n);
}

Wide ReferenceNear(Wide s, Wide h)
{
    return h + s == 0 ? 0 : s * h / (h + s);
}

Wide ReferenceFar(Wide s, Wide h)
{
    return s * h / (h - s);
}

// The bar rules, in 64 bits: a full far bar at or beyond twice the distance (or when the far
// side is infinite), a near bar of barScale for a near limit of 0, and none at distance 0.
Wide ReferenceFarBar(bool infinite, Wide far, Wide s, Wide scale)
{
    return infinite || far >= 2 * s ? scale : scale * (far - s) / s;
}

Wide ReferenceNearBar(Wide near, Wide s, Wide scale)
{
    return s == 0 ? 0 : scale * (s - near) / s;
}

// Every value up to `dense`, then every `stride`-th, every power of two and its neighbours, and
// the top few values of the range.
std::vector<std::uint32_t> Sample(std::uint32_t max, std::uint32_t dense, std::uint32_t stride)
{
    std::set<std::uint32_t> values;
    for (std::uint32_t v = 0; v <= dense && v <= max; ++v) {
        values.insert(v);
    }
    for (Wide v = dense; v <= max; v += stride) {
        values.insert(static_cast<std::uint32_t>(v));
    }
    for (int bit = 1; bit < 32; ++bit) {
        const Wide power = Wide{1} << bit;
        for (Wide v = power - 1; v <= power + 1; ++v) {
            if (v <= max) {
                values.insert(static_cast<std::uint32_t>(v));
            }
        }
    }
    for (std::uint32_t back = 0; back < 4 && back <= max; ++back) {
        values.insert(max - back);
    }
    return {values.begin(), values.end()};
}

// The circles of confusion and F-numbers worth pairing with every focal length: the edges and the
// values the camera profiles and apertures use, single and doubled.
const std::uint8_t Small8[] = {0, 1, 2, 3, 5, 7, 10, 28, 47, 56, 63, 80, 94, 112, 126, 127, 128, 200, 254, 255};

// Fails the test with the inputs spelled out; a sweep stops at its first wrong value.
#define SWEEP_EXPECT(condition, inputs)                                             \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::ostringstream where;                                               \
            where << inputs;                                                        \
            FAIL() << "not " #condition " for " << where.str();                     \
        }                                                                           \
    } while (false)

TEST(OpticsSweep, HyperfocalDistanceForEveryFocalLengthAndAperture)
{
    for (const std::uint8_t c : Small8) {
        for (std::uint32_t n = 0; n <= 0xFF; ++n) {
            for (std::uint32_t f = 0; f <= 0xFFFF; ++f) {
                const std::uint32_t h = HyperfocalDistance(static_cast<std::uint16_t>(f),
                                                           static_cast<std::uint8_t>(n), c);
                SWEEP_EXPECT(h == ReferenceHyperfocal(f, n, c), "f " << f << " N " << n << " c " << +c);
            }
        }
    }
}

TEST(OpticsSweep, HyperfocalDistanceForEveryApertureAndCircle)
{
    for (const std::uint32_t f : Sample(0xFFFF, 300, 251)) {
        for (std::uint32_t n = 0; n <= 0xFF; ++n) {
            for (std::uint32_t c = 0; c <= 0xFF; ++c) {
                const std::uint32_t h = HyperfocalDistance(static_cast<std::uint16_t>(f),
                                                           static_cast<std::uint8_t>(n),
                                                           static_cast<std::uint8_t>(c));
                SWEEP_EXPECT(h == ReferenceHyperfocal(f, n, c), "f " << f << " N " << n << " c " << c);
            }
        }
    }
}

// The limits, the depth and the bars for one distance and hyperfocal distance, against the
// formulas and the bounds the diagram relies on.
void CheckLimits(std::uint32_t s, std::uint32_t h)
{
    const auto distance = static_cast<std::uint16_t>(s);
    DofResult result{};
    result.hyperfocalCm = h;
    result.nearCm = NearLimit(distance, h);
    result.farInfinite = s >= h ? 1 : 0;
    SWEEP_EXPECT(result.nearCm == ReferenceNear(s, h), "s " << s << " H " << h);
    SWEEP_EXPECT(result.nearCm <= s, "s " << s << " H " << h);
    if (result.farInfinite == 0) {
        result.farCm = FarLimit(distance, h);
        result.depthCm = result.farCm - result.nearCm;
        // The far limit of any distance below H fits its 32 bits, and is the formula's exactly.
        SWEEP_EXPECT(ReferenceFar(s, h) <= 0xFFFFFFFFu, "s " << s << " H " << h);
        SWEEP_EXPECT(result.farCm == ReferenceFar(s, h), "s " << s << " H " << h);
        SWEEP_EXPECT(result.farCm >= s, "s " << s << " H " << h);
    }
    for (const std::uint8_t scale : {std::uint8_t{170}, std::uint8_t{185}, std::uint8_t{255}, std::uint8_t{1}}) {
        const std::uint8_t farBar = FarBarHeight(result, distance, scale);
        const std::uint8_t nearBar = NearBarHeight(result, distance, scale);
        SWEEP_EXPECT(farBar <= scale && nearBar <= scale, "s " << s << " H " << h << " scale " << +scale);
        SWEEP_EXPECT(farBar == ReferenceFarBar(result.farInfinite != 0, result.farCm, s, scale),
                     "s " << s << " H " << h << " scale " << +scale);
        SWEEP_EXPECT(nearBar == ReferenceNearBar(result.nearCm, s, scale),
                     "s " << s << " H " << h << " scale " << +scale);
    }
}

// The largest hyperfocal distance there is: a focal length of 65535 at c N = 1.
constexpr std::uint32_t LargestHyperfocal = 65535u * 65535u;

TEST(OpticsSweep, LimitsAndBarsForEveryDistance)
{
    const std::uint32_t fixed[] = {0,      1,      2,      3,       128,     256,     3252,
                                   65534,  65535,  65536,  65537,   131071,  1u << 20,
                                   1u << 31, LargestHyperfocal - 1, LargestHyperfocal};
    for (std::uint32_t s = 0; s <= 0xFFFF; ++s) {
        for (const std::uint32_t h : fixed) {
            CheckLimits(s, h);
            if (HasFatalFailure()) {
                return;
            }
        }
        // Around the distance itself, where the far side turns infinite, and around twice it,
        // where the far bar fills.
        for (const Wide h : {Wide{s} - 2, Wide{s} - 1, Wide{s}, Wide{s} + 1, Wide{s} + 2,
                             2 * Wide{s} - 1, 2 * Wide{s}, 2 * Wide{s} + 1, 3 * Wide{s}, Wide{s} * s}) {
            if (h <= LargestHyperfocal) {
                CheckLimits(s, static_cast<std::uint32_t>(h));
            }
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(OpticsSweep, LimitsAndBarsForEverySmallDistanceAndHyperfocalDistance)
{
    for (std::uint32_t s = 0; s <= 1000; ++s) {
        for (std::uint32_t h = 0; h <= 1000; ++h) {
            CheckLimits(s, h);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(OpticsSweep, LimitsAndBarsAcrossTheWholeRangeOfTheHyperfocalDistance)
{
    const std::vector<std::uint32_t> hyperfocals = Sample(LargestHyperfocal, 256, 1u << 21);
    for (const std::uint32_t s : Sample(0xFFFF, 1000, 61)) {
        for (const std::uint32_t h : hyperfocals) {
            CheckLimits(s, h);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

// ComputeDof as the screens call it, from the three shot values and a circle of confusion.
void CheckComputeDof(std::uint32_t f, std::uint32_t n, std::uint32_t s, std::uint32_t c)
{
    const ShotSettings settings{static_cast<std::uint16_t>(f), static_cast<std::uint8_t>(n),
                                static_cast<std::uint16_t>(s)};
    const DofResult result = ComputeDof(settings, static_cast<std::uint8_t>(c));
    const Wide h = ReferenceHyperfocal(f, n, c);
    const bool infinite = s >= h;
    SWEEP_EXPECT(result.hyperfocalCm == h, "f " << f << " N " << n << " s " << s << " c " << c);
    SWEEP_EXPECT(result.nearCm == ReferenceNear(s, h), "f " << f << " N " << n << " s " << s << " c " << c);
    SWEEP_EXPECT((result.farInfinite != 0) == infinite, "f " << f << " N " << n << " s " << s << " c " << c);
    if (!infinite) {
        SWEEP_EXPECT(result.farCm == ReferenceFar(s, h), "f " << f << " N " << n << " s " << s << " c " << c);
        SWEEP_EXPECT(result.nearCm <= s && s <= result.farCm,
                     "f " << f << " N " << n << " s " << s << " c " << c);
        SWEEP_EXPECT(result.depthCm == result.farCm - result.nearCm,
                     "f " << f << " N " << n << " s " << s << " c " << c);
    }
    for (const std::uint8_t scale : {std::uint8_t{170}, std::uint8_t{185}}) {
        const std::uint8_t farBar = FarBarHeight(result, settings.distanceCm, scale);
        const std::uint8_t nearBar = NearBarHeight(result, settings.distanceCm, scale);
        SWEEP_EXPECT(farBar == ReferenceFarBar(infinite, result.farCm, s, scale),
                     "f " << f << " N " << n << " s " << s << " c " << c << " scale " << +scale);
        SWEEP_EXPECT(nearBar == ReferenceNearBar(result.nearCm, s, scale),
                     "f " << f << " N " << n << " s " << s << " c " << c << " scale " << +scale);
        SWEEP_EXPECT(farBar <= scale && nearBar <= scale,
                     "f " << f << " N " << n << " s " << s << " c " << c << " scale " << +scale);
    }
}

TEST(OpticsSweep, ComputeDofAtTheEdgesOfEveryInput)
{
    const std::uint32_t focals[] = {0, 1, 2, 9, 255, 256, 581, 2069, 46340, 46341, 65534, 65535};
    const std::uint32_t apertures[] = {0, 1, 2, 28, 80, 127, 128, 254, 255};
    const std::uint32_t circles[] = {0, 1, 47, 94, 126, 127, 128, 254, 255};
    const std::vector<std::uint32_t> distances = Sample(0xFFFF, 400, 97);
    for (const std::uint32_t f : focals) {
        for (const std::uint32_t n : apertures) {
            for (const std::uint32_t c : circles) {
                std::set<std::uint32_t> near(distances.begin(), distances.end());
                const Wide h = ReferenceHyperfocal(f, n, c);
                for (Wide s = h >= 2 ? h - 2 : 0; s <= h + 2 && s <= 0xFFFF; ++s) {
                    near.insert(static_cast<std::uint32_t>(s));
                }
                for (const std::uint32_t s : near) {
                    CheckComputeDof(f, n, s, c);
                }
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(OpticsSweep, ComputeDofOnRandomShots)
{
    // A fixed seed: a failure names its inputs and happens again on the next run.
    std::mt19937_64 random(0x4C756D69);
    for (int i = 0; i < 10000000; ++i) {
        const Wide bits = random();
        // Half the shots come from the camera's own range, where the values cluster.
        const bool camera = (bits & 1) != 0;
        const std::uint32_t f = camera ? 500 + static_cast<std::uint32_t>(bits >> 1) % 1700
                                       : static_cast<std::uint32_t>(bits >> 1) & 0xFFFF;
        const std::uint32_t n = camera ? 28 + static_cast<std::uint32_t>(bits >> 17) % 60
                                       : static_cast<std::uint32_t>(bits >> 17) & 0xFF;
        const std::uint32_t s = static_cast<std::uint32_t>(bits >> 25) & (camera ? 0x1FFF : 0xFFFF);
        const std::uint32_t c = camera ? (bits >> 41) % 2 == 0 ? 47u : 126u
                                       : static_cast<std::uint32_t>(bits >> 41) & 0xFF;
        CheckComputeDof(f, n, s, c);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(OpticsSweep, AngleHalfWidthForEveryFocalLength)
{
    const std::uint32_t constants[] = {0, 1, 720, 244800, 266400, 0xFFFF, 1u << 31, 0xFFFFFFFFu};
    for (const std::uint32_t constant : constants) {
        for (std::uint32_t f = 0; f <= 0xFFFF; ++f) {
            const std::uint32_t a = AngleHalfWidth(static_cast<std::uint16_t>(f), constant);
            // The spread is clamped to the longest line the line drawing walks, and a focal
            // length of 0 (no photo read yet) gets the widest.
            const Wide expected = f == 0 ? MaxAngleHalfWidth
                                         : std::min<Wide>(constant / (2 * Wide{f}), MaxAngleHalfWidth);
            SWEEP_EXPECT(a == expected, "f " << f << " constant " << constant);
        }
    }
}

}  // namespace
