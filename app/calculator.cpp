#include "app/calculator.h"

#include "app/dof_view.h"
#include "host/cp866.h"
#include "host/display.h"
#include "host/services.h"
#include "host/shapes.h"
#include "host/text.h"
#include "platform/display.h"

const std::uint16_t ZoomFocalTable[ZoomStepCount] = {581, 728, 856, 991, 1141, 1316, 1516, 1747, 2069};
const std::uint8_t ApertureTable[ApertureCount] = {28, 32, 35, 40, 45, 50, 53, 56, 63, 71, 80};
const std::uint8_t MinApertureByZoom[ZoomStepCount] = {0, 1, 1, 2, 3, 3, 4, 5, 6};

namespace {

constexpr std::uint8_t FieldZoom = 0;
constexpr std::uint8_t FieldAperture = 1;
constexpr std::uint8_t FieldDistance = 2;

constexpr std::uint8_t LongestZoomStep = ZoomStepCount - 1;
constexpr std::uint8_t SmallestAperture = ApertureCount - 1;
// With restricted apertures, F/5.3 is only offered at the longest zoom step.
constexpr std::uint8_t LongZoomOnlyAperture = 6;

const char EnglishTitle[] = "*** Lumivard 0.6d by Oskel ***";
constexpr auto RussianTitle = Cp866("** Lumivard 0.6d by Oskel ***");
const char EnglishKeyHelp[] = "[disp]-files [set]-help [menu]-exit";
constexpr auto RussianKeyHelp = Cp866("[disp]-файлы[set]-помощь[menu]-выход");

// Across the whole display.
constexpr DiagramLayout CalculatorDiagram = {0, 40, DisplayWidth, 340, 210, 170, 360, 378, 244800};
constexpr ResultLayout CalculatorResults = {{0, 1}, {0, 2}, {0, 3}, {13, 3}, {0, 5}, 1};

void StepUp(AppState& state)
{
    switch (state.selectedField) {
    case FieldZoom:
        if (state.zoomStep < LongestZoomStep) {
            ++state.zoomStep;
        }
        break;
    case FieldAperture:
        if (state.apertureIndex < SmallestAperture) {
            ++state.apertureIndex;
        }
        if (state.profile.restrictedApertures != 0 && state.zoomStep != LongestZoomStep &&
            state.apertureIndex == LongZoomOnlyAperture) {
            state.apertureIndex = LongZoomOnlyAperture + 1;
        }
        break;
    default: {
        // The distance stops at the top of its range rather than wrapping to a small one.
        const std::uint32_t raised =
            static_cast<std::uint32_t>(state.distanceCm) + DistanceStep(state.distanceCm);
        state.distanceCm = raised > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(raised);
        break;
    }
    }
}

void StepDown(AppState& state)
{
    switch (state.selectedField) {
    case FieldZoom:
        if (state.zoomStep > 0) {
            --state.zoomStep;
        }
        break;
    case FieldAperture:
        if (state.apertureIndex > 0) {
            --state.apertureIndex;
        }
        if (state.profile.restrictedApertures != 0 && state.zoomStep != LongestZoomStep &&
            state.apertureIndex == LongZoomOnlyAperture) {
            state.apertureIndex = LongZoomOnlyAperture - 1;
        }
        break;
    default:
        if (state.distanceCm != 0) {
            state.distanceCm = static_cast<std::uint16_t>(state.distanceCm - DistanceStep(state.distanceCm));
        }
        break;
    }
}

void PrintInLanguage(std::uint8_t refresh, const char* english, const char* russian)
{
    if (IsRussianLanguage(HostGetLanguage())) {
        ScreenPrintRecoded(refresh, ColourLight, ColourTextBackground, russian);
    } else {
        ScreenPrint(refresh, ColourLight, ColourTextBackground, english);
    }
}

}  // namespace

std::uint16_t DistanceStep(std::uint16_t distanceCm)
{
    const auto step = static_cast<std::uint16_t>(distanceCm / 10);
    return step == 0 ? 1 : step;
}

void CalculatorKeyStep(std::uint32_t eventWord, AppState& state)
{
    if ((eventWord & KeyRight) != 0) {
        ++state.selectedField;
        state.redrawPending = 1;
    }
    if (state.selectedField > FieldDistance) {
        state.selectedField = FieldZoom;
    }
    if ((eventWord & KeyLeft) != 0) {
        --state.selectedField;
        state.redrawPending = 1;
    }
    if (state.selectedField > FieldDistance) {
        state.selectedField = FieldDistance;
    }
    if ((eventWord & KeyUp) != 0) {
        StepUp(state);
        state.redrawPending = 1;
    }
    if ((eventWord & KeyDown) != 0) {
        StepDown(state);
        state.redrawPending = 1;
    }
}

void DrawCalculator(AppState& state)
{
    if (state.profile.restrictedApertures != 0 &&
        state.apertureIndex < MinApertureByZoom[state.zoomStep]) {
        state.apertureIndex = MinApertureByZoom[state.zoomStep];
    }
    SetTextCell(0, 0);
    ClearScreen(ColourScreenBackground, 0);
    PrintInLanguage(0, EnglishTitle, RussianTitle.c_str());

    const std::uint16_t focalLength = ZoomFocalTable[state.zoomStep];
    const std::uint8_t fNumber = ApertureTable[state.apertureIndex];
    const std::uint16_t distanceCm = state.distanceCm;
    const DofResult result =
        DrawDofDiagram(CalculatorDiagram, ShotSettings{focalLength, fNumber, distanceCm},
                       state.profile.cocUnits);
    PrintDofResults(CalculatorResults, result, distanceCm);

    FillBox(static_cast<std::uint16_t>(SelectionBoxWidth * state.selectedField), SelectionBoxTop,
            SelectionBoxWidth, SelectionBoxHeight, ColourLightGreen, 0);
    if (state.profile.demoMode != 0) {
        SetTextCell(14, 1);
        ScreenPrint(0, ColourRed, ColourTextBackground, "DEMO");
    }
    SetTextCell(0, 8);
    ScreenPrint(0, ColourLight, ColourTextBackground, "f=%u.%.2umm   F/%u.%.1u   %2u.%.2um \n",
                focalLength / 100u, focalLength % 100u, fNumber / 10u, fNumber % 10u,
                distanceCm / 100u, distanceCm % 100u);
    PrintInLanguage(1, EnglishKeyHelp, RussianKeyHelp.c_str());
    state.redrawPending = 0;
}
