#include "app/dof_view.h"

#include "host/display.h"
#include "host/shapes.h"
#include "host/text.h"

namespace {

constexpr std::uint16_t SubjectLineHeight = 4;
constexpr std::uint8_t AngleDotSize = 3;

void DrawZone(const DiagramLayout& layout, const DofResult& result, std::uint16_t distanceCm,
              std::uint16_t colour)
{
    if (result.farInfinite != 0) {
        FillBox(layout.left, layout.top, layout.width, layout.barScale, colour, 0);
    } else {
        const std::uint8_t far = FarBarHeight(result, distanceCm, layout.barScale);
        FillBox(layout.left, static_cast<std::uint16_t>(layout.subjectY - far), layout.width, far,
                colour, 0);
    }
    const std::uint8_t near = NearBarHeight(result, distanceCm, layout.barScale);
    FillBox(layout.left, layout.subjectY, layout.width, near, colour, 0);
}

// A distance in cm as whole metres and hundredths, for "%u.%.2u".
unsigned Metres(std::uint32_t centimetres)
{
    return static_cast<unsigned>(centimetres / 100);
}

unsigned Hundredths(std::uint32_t centimetres)
{
    return static_cast<unsigned>(centimetres % 100);
}

}  // namespace

DofResult DrawDofDiagram(const DiagramLayout& layout, const ShotSettings& settings,
                         std::uint8_t cocUnits)
{
    FillBox(layout.left, layout.top, layout.width, layout.height, ColourLight, 0);

    const auto doubledCoc = static_cast<std::uint8_t>(2 * cocUnits);
    DrawZone(layout, ComputeDof(settings, doubledCoc), settings.distanceCm, ColourLightGreen);
    const DofResult result = ComputeDof(settings, cocUnits);
    DrawZone(layout, result, settings.distanceCm, ColourDarkGreen);

    FillBox(layout.left, layout.subjectY, layout.width, SubjectLineHeight, ColourRed, 0);

    const auto spread =
        static_cast<std::int16_t>(AngleHalfWidth(settings.focalLength, layout.angleConstant));
    const auto topY = static_cast<std::int16_t>(layout.top);
    DrawThickLine(layout.apexX, layout.apexY, static_cast<std::int16_t>(layout.apexX - spread), topY,
                  AngleDotSize, ColourBlue);
    DrawThickLine(layout.apexX, layout.apexY, static_cast<std::int16_t>(layout.apexX + spread), topY,
                  AngleDotSize, ColourBlue);
    return result;
}

void PrintDofResults(const ResultLayout& layout, const DofResult& result, std::uint16_t distanceCm)
{
    // The browser prints the calculator's texts without their leading blank.
    const int skip = layout.leadingBlank != 0 ? 0 : 1;

    SetTextCell(layout.farLimit.column, layout.farLimit.row);
    if (result.farInfinite == 0) {
        ScreenPrint(0, ColourDark, ColourTextBackground, &" p2=%u.%.2um\n"[skip],
                    Metres(result.farCm), Hundredths(result.farCm));
    } else {
        ScreenPrint(0, ColourDark, ColourTextBackground, &" p2=inf\n"[skip]);
    }
    SetTextCell(layout.nearLimit.column, layout.nearLimit.row);
    ScreenPrint(0, ColourDark, ColourTextBackground, &" p1=%u.%.2um\n"[skip],
                Metres(result.nearCm), Hundredths(result.nearCm));
    SetTextCell(layout.depth.column, layout.depth.row);
    if (result.farInfinite == 0) {
        ScreenPrint(0, ColourDark, ColourTextBackground, &" p =%u.%.2um\n"[skip],
                    Metres(result.depthCm), Hundredths(result.depthCm));
    } else {
        ScreenPrint(0, ColourDark, ColourTextBackground, &" p =inf\n"[skip]);
    }
    SetTextCell(layout.distance.column, layout.distance.row);
    ScreenPrint(0, ColourDark, ColourTextBackground, " %u.%.2um ", Metres(distanceCm),
                Hundredths(distanceCm));
    SetTextCell(layout.hyperfocal.column, layout.hyperfocal.row);
    ScreenPrint(0, ColourDark, ColourTextBackground, &" H =%u.%.2um\n"[skip],
                Metres(result.hyperfocalCm), Hundredths(result.hyperfocalCm));
}
