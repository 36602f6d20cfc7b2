#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/calculator.h"
#include "testkit/harness.h"

namespace {

AppState Initial()
{
    AppState state;
    SetInitialAppState(state);
    state.redrawPending = 0;
    return state;
}

struct FieldCase {
    std::uint8_t from;
    std::uint32_t keys;
    std::uint8_t to;
};

TEST(CalculatorKeys, LeftAndRightCycleThroughTheThreeFields)
{
    const FieldCase cases[] = {
        {0, KeyRight, 1}, {1, KeyRight, 2}, {2, KeyRight, 0}, {0, KeyLeft, 2},
        {2, KeyLeft, 1},  {1, KeyLeft, 0},  {1, KeyLeft | KeyRight, 1}, {0, KeyLeft | KeyRight, 0},
    };
    for (const FieldCase& c : cases) {
        AppState state = Initial();
        state.selectedField = c.from;
        CalculatorKeyStep(c.keys, state);
        EXPECT_EQ(state.selectedField, c.to) << int(c.from) << " keys " << c.keys;
        EXPECT_EQ(state.redrawPending, 1);
    }
}

struct ValueCase {
    const char* name;
    std::uint8_t field;
    std::uint8_t restricted;
    std::uint8_t zoom;
    std::uint8_t aperture;
    std::uint16_t distance;
    std::uint32_t keys;
    std::uint8_t zoomAfter;
    std::uint8_t apertureAfter;
    std::uint16_t distanceAfter;
};

TEST(CalculatorKeys, UpAndDownStepTheSelectedValueWithinItsBounds)
{
    const ValueCase cases[] = {
        {"zoom up", 0, 0, 3, 0, 330, KeyUp, 4, 0, 330},
        {"zoom up at the long end", 0, 0, 8, 0, 330, KeyUp, 8, 0, 330},
        {"zoom down at the wide end", 0, 0, 0, 0, 330, KeyDown, 0, 0, 330},
        {"aperture up at the smallest", 1, 0, 0, 10, 330, KeyUp, 0, 10, 330},
        {"aperture down at the widest", 1, 0, 0, 0, 330, KeyDown, 0, 0, 330},
        {"aperture up through F/5.3 unrestricted", 1, 0, 3, 5, 330, KeyUp, 3, 6, 330},
        {"distance up from 9", 2, 0, 0, 0, 9, KeyUp, 0, 0, 10},
        {"distance up from 10", 2, 0, 0, 0, 10, KeyUp, 0, 0, 11},
        {"distance up from 330", 2, 0, 0, 0, 330, KeyUp, 0, 0, 363},
        {"distance down from 330", 2, 0, 0, 0, 330, KeyDown, 0, 0, 297},
        {"distance down from 1", 2, 0, 0, 0, 1, KeyDown, 0, 0, 0},
        {"distance down at 0", 2, 0, 0, 0, 0, KeyDown, 0, 0, 0},
        {"distance up and down: the second step from the raised value", 2, 0, 0, 0, 330,
         KeyUp | KeyDown, 0, 0, 327},
        {"distance stops at the top of its range", 2, 0, 0, 0, 65000, KeyUp, 0, 0, 65535},
        {"distance at the top stays", 2, 0, 0, 0, 65535, KeyUp, 0, 0, 65535},
        {"restricted: up skips F/5.3", 1, 1, 3, 5, 330, KeyUp, 3, 7, 330},
        {"restricted: down skips F/5.3", 1, 1, 3, 7, 330, KeyDown, 3, 5, 330},
        {"restricted: F/5.3 at the long end", 1, 1, 8, 5, 330, KeyUp, 8, 6, 330},
        {"restricted: zoom down keeps F/5.3", 0, 1, 8, 6, 330, KeyDown, 7, 6, 330},
    };
    for (const ValueCase& c : cases) {
        AppState state = Initial();
        state.selectedField = c.field;
        state.profile.restrictedApertures = c.restricted;
        state.zoomStep = c.zoom;
        state.apertureIndex = c.aperture;
        state.distanceCm = c.distance;
        CalculatorKeyStep(c.keys, state);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.zoomStep, c.zoomAfter);
        EXPECT_EQ(state.apertureIndex, c.apertureAfter);
        EXPECT_EQ(state.distanceCm, c.distanceAfter);
        EXPECT_EQ(state.redrawPending, 1) << "a key redraws even when it changes nothing";
    }
}

// The calculator drawn for one state, read back from the trace.
class CalculatorScreen : public ::testing::Test {
protected:
    std::string SettingsLine()
    {
        const auto lines = camera.LinesStartingWith("HostDrawText 0 384 ");
        return lines.empty() ? "" : lines.back();
    }
    std::vector<std::string> Results()
    {
        std::vector<std::string> found;
        for (const char* prefix : {"HostDrawText 0 48 0 15", "HostDrawText 0 96 0 15", "HostDrawText 0 144 0 15",
                                   "HostDrawText 286 144 0 15", "HostDrawText 0 240 0 15"}) {
            const auto lines = camera.LinesStartingWith(prefix);
            found.push_back(lines.empty() ? "" : lines.back().substr(std::string(prefix).size() + 1));
        }
        return found;
    }

    // One drawing of the calculator for these values, on a model without aperture limits.
    void Draw(std::uint8_t zoomStep, std::uint8_t apertureIndex, std::uint16_t distanceCm)
    {
        camera.StartUp();
        appState.profile.restrictedApertures = 0;
        appState.zoomStep = zoomStep;
        appState.apertureIndex = apertureIndex;
        appState.distanceCm = distanceCm;
        DrawCalculator(appState);
    }

    test::Harness camera{RestrictedModel()};

    static sim::FirmwareSettings RestrictedModel()
    {
        sim::FirmwareSettings settings;
        settings.modelCode = 0x30B1;  // 4.7 um, restricted apertures
        return settings;
    }
};

TEST_F(CalculatorScreen, RestrictedZoomRaisesTheApertureInTheSamePassDrawing)
{
    ASSERT_EQ(camera.RunProgram("up"), 0);
    EXPECT_EQ(appState.zoomStep, 1);
    EXPECT_EQ(appState.apertureIndex, 1);
    EXPECT_EQ(SettingsLine(), "HostDrawText 0 384 0 14 \"f=7.28mm   F/3.2    3.30m \"");
}

TEST_F(CalculatorScreen, RestrictedLongEndDrawsAtLeastF53)
{
    ASSERT_EQ(camera.RunProgram("up*8"), 0);
    EXPECT_EQ(appState.zoomStep, 8);
    EXPECT_EQ(appState.apertureIndex, 6);
    EXPECT_EQ(SettingsLine(), "HostDrawText 0 384 0 14 \"f=20.69mm   F/5.3    3.30m \"");
}

TEST_F(CalculatorScreen, SelectionBoxFollowsTheField)
{
    ASSERT_EQ(camera.RunProgram("right,right,right,left"), 0);
    const auto boxes = camera.LinesStartingWith("HostFillRect ");
    std::vector<std::string> selection;
    for (const std::string& line : boxes) {
        if (line.find(" 380 180 50 0 4") != std::string::npos) {
            selection.push_back(line);
        }
    }
    // The first pass's key already moves the box before the first drawing.
    EXPECT_EQ(selection, (std::vector<std::string>{
                             "HostFillRect 180 380 180 50 0 4", "HostFillRect 360 380 180 50 0 4",
                             "HostFillRect 0 380 180 50 0 4", "HostFillRect 360 380 180 50 0 4"}));
}

TEST_F(CalculatorScreen, DistanceAtTheHyperfocalDistancePrintsInfinityAndTheNearLimit)
{
    Draw(0, 0, 256);
    EXPECT_EQ(Results(), (std::vector<std::string>{"\" p2=inf\"", "\" p1=1.28m\"", "\" p =inf\"",
                                                   "\" 2.56m \"", "\" H =2.56m\""}));
    // Both far bars are full; the dark green near bar is 170 * 128 / 256.
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 0 40 720 170 0 3").size(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 0 210 720 85 0 3").size(), 1u);
}

TEST_F(CalculatorScreen, LongEndAtFifteenMetresPrintsItsLimits)
{
    Draw(8, 0, 1500);
    EXPECT_EQ(Results(), (std::vector<std::string>{"\" p2=27.84m\"", "\" p1=10.26m\"", "\" p =17.58m\"",
                                                   "\" 15.00m \"", "\" H =32.52m\""}));
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 0 65 720 145 0 3").size(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 0 210 720 53 0 3").size(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 360 378 3 3 0 7").size(), 2u);
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 301 40 3 3 0 7").size(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostFillRect 419 40 3 3 0 7").size(), 1u);
}

TEST_F(CalculatorScreen, FarLimitBeyondSixteenBitsPrintsItsTrueValue)
{
    Draw(8, 0, 3212);
    const std::vector<std::string> results = Results();
    EXPECT_EQ(results[0], "\" p2=2611.35m\"");
    EXPECT_EQ(results[3], "\" 32.12m \"");
}

TEST_F(CalculatorScreen, ZeroDistanceIsDrawnAndTheProgramGoesOn)
{
    Draw(0, 0, 0);
    EXPECT_EQ(Results()[1], "\" p1=0.00m\"");
    EXPECT_EQ(camera.firmware().RefreshCount(), 1u);
    EXPECT_EQ(SettingsLine(), "HostDrawText 0 384 0 14 \"f=5.81mm   F/2.8    0.00m \"");
}

}  // namespace
