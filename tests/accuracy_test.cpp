// How far the calculator's integer results lie from the exact formulas, over every setting it
// offers: the 9 zoom steps, the 11 apertures and the 3 circles of confusion of the camera
// profiles, at every distance from 1 cm to 100 m. The exact values are worked out in double
// precision from the same inputs, H = f^2 / (N c), near = s H / (H + s), far = s H / (H - s)
// (with f = focal / 100 mm, N = fNumber / 10, c = coc / 10000 mm, which makes H in cm exactly
// focal^2 / (coc * fNumber)). The test prints the table that docs/benchmarks.md shows and fails when an
// error goes beyond what truncating the divisions allows.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/calculator.h"
#include "optics/dof.h"

namespace {

const std::uint8_t CirclesOfConfusion[] = {47, 56, 63};
constexpr std::uint16_t NearestCm = 1;
constexpr std::uint16_t FarthestCm = 10000;
constexpr std::uint16_t OneMetre = 100;

struct Setting {
    std::uint16_t focalLength;
    std::uint8_t fNumber;
    std::uint8_t coc;
    std::uint16_t distanceCm;  // 0 for the hyperfocal distance, which has none
};

std::string Where(const Setting& at)
{
    char text[96];
    if (at.distanceCm == 0) {
        std::snprintf(text, sizeof text, "f %u.%02u mm, F/%u.%u, c %u.%u µm", at.focalLength / 100u,
                      at.focalLength % 100u, at.fNumber / 10u, at.fNumber % 10u, at.coc / 10u, at.coc % 10u);
    } else {
        std::snprintf(text, sizeof text, "f %u.%02u mm, F/%u.%u, c %u.%u µm, s %u.%02u m", at.focalLength / 100u,
                      at.focalLength % 100u, at.fNumber / 10u, at.fNumber % 10u, at.coc / 10u, at.coc % 10u,
                      at.distanceCm / 100u, at.distanceCm % 100u);
    }
    return text;
}

// The largest error of one value, in centimetres and relative to the exact value, and where.
struct WorstError {
    std::uint64_t cases = 0;
    double largestCm = 0;
    Setting largestCmAt{};
    double largestPercent = 0;
    Setting largestPercentAt{};
    double sumOfMagnitudes = 0;

    void Add(double integer, double exact, const Setting& at)
    {
        const double error = integer - exact;
        const double percent = 100 * error / exact;
        ++cases;
        sumOfMagnitudes += std::fabs(error);
        if (std::fabs(error) > std::fabs(largestCm)) {
            largestCm = error;
            largestCmAt = at;
        }
        if (std::fabs(percent) > std::fabs(largestPercent)) {
            largestPercent = percent;
            largestPercentAt = at;
        }
    }

    void PrintRow(const char* name) const
    {
        std::printf("| %s | %llu | %+.2f cm | %s | %+.3f %% | %s | %.3f cm |\n", name,
                    static_cast<unsigned long long>(cases), largestCm, Where(largestCmAt).c_str(),
                    largestPercent, Where(largestPercentAt).c_str(),
                    cases != 0 ? sumOfMagnitudes / static_cast<double>(cases) : 0.0);
    }
};

// Bands of the distance against the exact hyperfocal distance, for the far limit, whose error
// grows without bound as s approaches H.
struct FarBand {
    const char* name;
    double from;  // s / H at least this
    double to;    // and below this
    WorstError worst;
};

struct Survey {
    WorstError hyperfocal;
    WorstError nearLimit;
    WorstError nearFromOneMetre;  // where a centimetre of truncation is at most 1 %
    WorstError farLimit;
    FarBand bands[4] = {{"s below H / 2", 0.0, 0.5, {}},
                        {"s from 1 m and below H / 2", 0.0, 0.5, {}},
                        {"s from H / 2 to 9 H / 10", 0.5, 0.9, {}},
                        {"s from 9 H / 10 up to H", 0.9, 1.0, {}}};
    std::uint64_t cases = 0;
    std::uint64_t integerInfiniteOnly = 0;  // the integer far side infinite, the exact one not
    std::uint64_t exactInfiniteOnly = 0;    // the other way round
    std::uint64_t bothInfinite = 0;
    std::uint64_t outsideBounds = 0;  // results beyond what truncation allows
    std::string firstOutside;
};

// The exact far limit for the hyperfocal distance `h`, or infinity where the far side is.
double ExactFar(double s, double h)
{
    return s < h ? s * h / (h - s) : std::numeric_limits<double>::infinity();
}

const Survey& TheSurvey()
{
    static const Survey survey = [] {
        Survey result;
        // Rounding in the double arithmetic itself, well below any truncation step.
        constexpr double Slack = 1e-6;
        auto outside = [&](const std::string& what, const Setting& at) {
            if (result.outsideBounds++ == 0) {
                result.firstOutside = what + " at " + Where(at);
            }
        };
        for (const std::uint16_t focal : ZoomFocalTable) {
            for (const std::uint8_t fNumber : ApertureTable) {
                for (const std::uint8_t coc : CirclesOfConfusion) {
                    const double exactH = static_cast<double>(focal) * focal / (static_cast<double>(coc) * fNumber);
                    const std::uint32_t integerH = HyperfocalDistance(focal, fNumber, coc);
                    result.hyperfocal.Add(integerH, exactH, Setting{focal, fNumber, coc, 0});
                    // Truncation takes less than one centimetre off and adds nothing.
                    if (!(integerH <= exactH + Slack && integerH > exactH - 1)) {
                        outside("H", Setting{focal, fNumber, coc, 0});
                    }
                    for (std::uint32_t s = NearestCm; s <= FarthestCm; ++s) {
                        const auto distance = static_cast<std::uint16_t>(s);
                        const Setting at{focal, fNumber, coc, distance};
                        const DofResult dof = ComputeDof(ShotSettings{focal, fNumber, distance}, coc);
                        ++result.cases;

                        // The limits are the truncated quotients of the integer H, exactly.
                        const std::uint64_t product = static_cast<std::uint64_t>(s) * integerH;
                        if (dof.nearCm != product / (integerH + s)) {
                            outside("near limit not the truncated s H / (H + s)", at);
                        }
                        const double exactNear = s * exactH / (exactH + s);
                        result.nearLimit.Add(dof.nearCm, exactNear, at);
                        if (s >= OneMetre) {
                            result.nearFromOneMetre.Add(dof.nearCm, exactNear, at);
                        }
                        // A smaller H moves the near limit in by less than a centimetre, and the
                        // truncation by less than another.
                        if (!(dof.nearCm <= exactNear + Slack && dof.nearCm > exactNear - 2)) {
                            outside("near limit", at);
                        }

                        const double exactFar = ExactFar(s, exactH);
                        const bool exactInfinite = std::isinf(exactFar);
                        if (dof.farInfinite != 0) {
                            if (exactInfinite) {
                                ++result.bothInfinite;
                            } else {
                                ++result.integerInfiniteOnly;
                            }
                            continue;
                        }
                        if (exactInfinite) {
                            ++result.exactInfiniteOnly;
                            continue;
                        }
                        if (dof.farCm != product / (integerH - s)) {
                            outside("far limit not the truncated s H / (H - s)", at);
                        }
                        result.farLimit.Add(dof.farCm, exactFar, at);
                        // The truncated H puts the far limit out by at most what the formula
                        // gives for that H, and the truncation takes off less than a centimetre.
                        const double farOfIntegerH = ExactFar(s, integerH);
                        if (!(dof.farCm <= farOfIntegerH * (1 + Slack) && dof.farCm > exactFar - 1)) {
                            outside("far limit", at);
                        }
                        for (FarBand& band : result.bands) {
                            const double ratio = s / exactH;
                            const bool fromOneMetre = &band != &result.bands[1] || s >= OneMetre;
                            if (ratio >= band.from && ratio < band.to && fromOneMetre) {
                                band.worst.Add(dof.farCm, exactFar, at);
                            }
                        }
                    }
                }
            }
        }
        return result;
    }();
    return survey;
}

void PrintTable(const Survey& survey)
{
    const std::size_t settings = sizeof ZoomFocalTable / sizeof ZoomFocalTable[0] *
                                 (sizeof ApertureTable / sizeof ApertureTable[0]) *
                                 (sizeof CirclesOfConfusion / sizeof CirclesOfConfusion[0]);
    std::printf("\n### The integer results against the exact formulas\n\n");
    std::printf("%zu settings (9 focal lengths × 11 apertures × 3 circles of confusion) × every distance from "
                "%u cm to %u m: %llu cases. Error = integer result − exact result.\n\n",
                settings, NearestCm, FarthestCm / 100, static_cast<unsigned long long>(survey.cases));
    std::printf("| value | cases | largest error | where | largest error in %% | where | mean |error| |\n");
    std::printf("|---|---:|---:|---|---:|---|---:|\n");
    survey.hyperfocal.PrintRow("hyperfocal distance H");
    survey.nearLimit.PrintRow("near limit");
    survey.nearFromOneMetre.PrintRow("near limit, s from 1 m");
    survey.farLimit.PrintRow("far limit (both finite)");
    std::printf("\nThe far limit, by the distance's place below the exact H:\n\n");
    std::printf("| distance | cases | largest error | where | largest error in %% | where | mean |error| |\n");
    std::printf("|---|---:|---:|---|---:|---|---:|\n");
    for (const FarBand& band : survey.bands) {
        band.worst.PrintRow(band.name);
    }
    std::printf("\nFar side: %llu cases infinite both ways; %llu cases infinite for the integer result only "
                "(the truncated H is at most the distance, the exact H beyond it); %llu cases infinite for the "
                "exact result only.\n\n",
                static_cast<unsigned long long>(survey.bothInfinite),
                static_cast<unsigned long long>(survey.integerInfiniteOnly),
                static_cast<unsigned long long>(survey.exactInfiniteOnly));
}

TEST(Accuracy, EveryResultIsWithinWhatTruncationAllows)
{
    const Survey& survey = TheSurvey();
    PrintTable(survey);
    EXPECT_EQ(survey.outsideBounds, 0u) << "first: " << survey.firstOutside;
    // The exact far side is never finite where the integer one is not: H is only ever cut down.
    EXPECT_EQ(survey.exactInfiniteOnly, 0u);
    EXPECT_GT(survey.hyperfocal.largestCm, -1.0);
    EXPECT_LE(survey.hyperfocal.largestCm, 0.0);
    EXPECT_GT(survey.nearLimit.largestCm, -2.0);
    EXPECT_LE(survey.nearLimit.largestCm, 0.0);
}

}  // namespace
