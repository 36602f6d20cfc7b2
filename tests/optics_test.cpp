#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "optics/dof.h"

namespace {

struct DofCase {
    const char* name;
    ShotSettings settings;
    std::uint8_t coc;
    std::uint8_t barScale;
    std::uint32_t hyperfocal;
    std::uint16_t nearCm;
    bool farInfinite;
    std::uint32_t farCm;
    std::uint32_t depthCm;
    std::uint8_t farBar;
    std::uint8_t nearBar;
};

// The worked examples of the calculator and the browser.
const DofCase DofCases[] = {
    {"calculator start", {581, 28, 330}, 47, 170, 256, 144, true, 0, 0, 170, 95},
    {"calculator start, doubled circle", {581, 28, 330}, 94, 170, 128, 92, true, 0, 0, 170, 122},
    {"long end at 15 m", {2069, 28, 1500}, 47, 170, 3252, 1026, false, 2784, 1758, 145, 53},
    {"long end at 15 m, doubled circle", {2069, 28, 1500}, 94, 170, 1626, 780, false, 19357, 18577, 170, 81},
    {"long end at 15 m in the browser", {2069, 28, 1500}, 47, 185, 3252, 1026, false, 2784, 1758, 158, 58},
    {"10 mm F/4 at 3 m, c 5.6", {1000, 40, 300}, 56, 185, 446, 179, false, 916, 737, 185, 74},
    {"10 mm F/4 at 3 m, doubled circle", {1000, 40, 300}, 112, 185, 223, 127, true, 0, 0, 185, 106},
    {"distance equal to the hyperfocal distance", {581, 28, 256}, 47, 170, 256, 128, true, 0, 0, 170, 85},
    {"one centimetre", {581, 28, 1}, 47, 170, 256, 0, false, 1, 1, 0, 170},
};

// Test names say which example; the rest of a case needs no printing (gtest would print its
// bytes, pointers and padding included, which differ from run to run).
void PrintTo(const DofCase& c, std::ostream* out)
{
    *out << c.name;
}

class DofExamples : public ::testing::TestWithParam<DofCase> {};

TEST_P(DofExamples, LimitsBarsAndFlags)
{
    const DofCase& c = GetParam();
    const DofResult result = ComputeDof(c.settings, c.coc);
    EXPECT_EQ(result.hyperfocalCm, c.hyperfocal);
    EXPECT_EQ(result.nearCm, c.nearCm);
    EXPECT_EQ(result.farInfinite != 0, c.farInfinite);
    if (!c.farInfinite) {
        EXPECT_EQ(result.farCm, c.farCm);
        EXPECT_EQ(result.depthCm, c.depthCm);
    }
    EXPECT_EQ(FarBarHeight(result, c.settings.distanceCm, c.barScale), c.farBar);
    EXPECT_EQ(NearBarHeight(result, c.settings.distanceCm, c.barScale), c.nearBar);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DofExamples, ::testing::ValuesIn(DofCases),
                         [](const ::testing::TestParamInfo<DofCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(FarBar, FullExactlyAtTwiceTheDistanceAndShortOfItOneCentimetreLess)
{
    DofResult result{};
    result.farInfinite = 0;
    result.farCm = 600;
    EXPECT_EQ(FarBarHeight(result, 300, 170), 170);
    result.farCm = 599;
    EXPECT_LE(FarBarHeight(result, 300, 170), 169);
    EXPECT_EQ(FarBarHeight(result, 300, 170), 170 * 299 / 300);
}

// The limits are computed so that nothing overflows 32 bits; over the whole range where the
// textbook quotients s*H/(H+s) and s*H/(H-s) fit, they must agree with them exactly.
TEST(Limits, AgreeWithTheTextbookQuotientsOverTheSixteenBitRange)
{
    for (std::uint32_t h = 0; h <= 0xFFFF; h += 97) {
        for (std::uint32_t s = 0; s <= 0xFFFF; s += 89) {
            const std::uint64_t product = static_cast<std::uint64_t>(s) * h;
            const std::uint64_t nearExpected = h + s == 0 ? 0 : product / (h + s);
            ASSERT_EQ(NearLimit(static_cast<std::uint16_t>(s), h), nearExpected) << "s " << s << " H " << h;
            if (s < h) {
                ASSERT_EQ(FarLimit(static_cast<std::uint16_t>(s), h), product / (h - s))
                    << "s " << s << " H " << h;
            }
        }
    }
}

TEST(Limits, HyperfocalDistanceBeyondSixteenBitsIsKeptWhole)
{
    // 100 mm at F/2.8 with c 4.7 um: 10000^2 / 1316.
    const DofResult result = ComputeDof(ShotSettings{10000, 28, 1000}, 47);
    EXPECT_EQ(result.hyperfocalCm, 75987u);
    EXPECT_EQ(result.farInfinite, 0);
    const std::uint64_t product = 1000ull * 75987ull;
    EXPECT_EQ(result.nearCm, product / (75987 + 1000));
    EXPECT_EQ(result.farCm, product / (75987 - 1000));
}

TEST(Limits, FarLimitJustBelowTheHyperfocalDistanceIsNotCut)
{
    const DofResult result = ComputeDof(ShotSettings{2069, 28, 3212}, 47);
    ASSERT_EQ(result.hyperfocalCm, 3252u);
    EXPECT_EQ(result.farCm, 261135u);
    EXPECT_EQ(result.depthCm, 261135u - result.nearCm);
}

struct ZeroCase {
    const char* name;
    ShotSettings settings;
};

// Inputs that would divide by zero: a photo that supplied nothing, a distance stepped to 0.
TEST(ZeroInputs, ComputeWithoutFaultAndStayInRange)
{
    const ZeroCase cases[] = {
        {"all zero", {0, 0, 0}},
        {"no aperture", {581, 0, 330}},
        {"no focal length", {0, 28, 330}},
        {"no distance", {581, 28, 0}},
        {"no aperture, no distance", {581, 0, 0}},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DofResult result = ComputeDof(c.settings, 47);
        EXPECT_LE(result.nearCm, c.settings.distanceCm);
        EXPECT_LE(FarBarHeight(result, c.settings.distanceCm, 170), 170);
        EXPECT_LE(NearBarHeight(result, c.settings.distanceCm, 170), 170);
        if (c.settings.fNumber == 0 || c.settings.focalLength == 0) {
            // No hyperfocal distance: sharp from the near limit to infinity.
            EXPECT_EQ(result.hyperfocalCm, 0u);
            EXPECT_EQ(result.farInfinite, 1);
        }
    }
}

TEST(AngleHalfWidth, WorkedExamplesAndTheShortestFocalLengths)
{
    EXPECT_EQ(AngleHalfWidth(581, 244800), 210u);
    EXPECT_EQ(AngleHalfWidth(2069, 244800), 59u);
    EXPECT_EQ(AngleHalfWidth(1000, 266400), 133u);
    // Below 0.09 mm the spread would exceed the longest line that can be drawn.
    EXPECT_EQ(AngleHalfWidth(8, 266400), MaxAngleHalfWidth);
    EXPECT_EQ(AngleHalfWidth(0, 244800), MaxAngleHalfWidth);
    EXPECT_EQ(AngleHalfWidth(9, 244800), 244800u / 18);
}

}  // namespace
