/*
 * Checks the depth-of-field calculator at two levels. The key tests build a local state, hand it
 * to CalculatorKeyStep and read the fields back, with nothing drawn. The screen tests draw from
 * the global appState through the harness, then find the printed text and filled boxes in the
 * trace by the start of each line. Tests of single drawings go through Draw, while those that
 * depend on keys and drawings following one another run a whole key script with RunProgram.
 */
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/calculator.h"
#include "testkit/harness.h"

namespace {

// A start state with the redraw flag cleared, so that a 1 found after a key step was set by that
// step and not by the initialisation.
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
    // The fields wrap at both ends: right from 2 gives 0 and left from 0 gives 2. Left and right
    // in the same word cancel out, so the field stays as it was.
    const FieldCase cases[] = {
        {0, KeyRight, 1}, {1, KeyRight, 2}, {2, KeyRight, 0}, {0, KeyLeft, 2},
        {2, KeyLeft, 1},  {1, KeyLeft, 0},  {1, KeyLeft | KeyRight, 1}, {0, KeyLeft | KeyRight, 0},
    };
    for (const FieldCase& c : cases) {
        AppState state = Initial();
        state.selectedField = c.from;
        CalculatorKeyStep(c.keys, state);
        // The field is a std::uint8_t, which a stream would print as a character; the cast makes
        // the failure message show a number.
        EXPECT_EQ(state.selectedField, c.to) << int(c.from) << " keys " << c.keys;
        EXPECT_EQ(state.redrawPending, 1);
    }
}

// One key step: the state before it, the keys, and the values expected after it. All three values
// are checked each time, so a key that changes a field other than the selected one fails too.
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

// Field 0 selects the zoom step (0 to 8), 1 the aperture index (0 to 10) and 2 the distance in
// centimetres (0 to 65535). A step past an end leaves the value at that end.
TEST(CalculatorKeys, UpAndDownStepTheSelectedValueWithinItsBounds)
{
    // A distance step is a tenth of the current value, rounded down but at least 1: 330 gives 363
    // or 297, and 9 gives 10. With both keys, up comes first: 330 + 33 = 363, then 363 - 36 = 327.
    // From 65000 the sum would be 71500, which no longer fits sixteen bits, so 65535 is expected.
    // With restricted apertures, index 6 (F/5.3) is stepped over at zoom step 3 but can be reached
    // at step 8.
    const ValueCase cases[] = {
        {"zoom up", 0, 0, 3, 0, 330, KeyUp, 4, 0, 330},
        {"zoom up at the long end", 0, 0, 8, 0, 330, KeyUp, 8, 0, 330},
        {"zoom down at the wide end", 0, 0, 0, 0, 330, KeyDown, 0, 0, 330},
        {"aperture up at the smallest", 1, 0, 0, 10, 330, KeyUp, 0, 10, 330},
        {"aperture down at the widest", 1, 0, 0, 0, 330, KeyDown, 0, 0, 330},
        {"aperture up through F/5.3 unrestricted", 1, 0, 3, 5, 330, KeyUp, 3, 6, 330},
        {"aperture down onto F/5.3 unrestricted", 1, 0, 3, 7, 330, KeyDown, 3, 6, 330},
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
        {"restricted: down onto F/5.3 at the long end", 1, 1, 8, 7, 330, KeyDown, 8, 6, 330},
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
        // The last match is the newest drawing, which matters after a script that draws several
        // times. An empty string means that no settings line was printed.
        const auto lines = camera.LinesStartingWith("HostDrawText 0 384 ");
        return lines.empty() ? "" : lines.back();
    }
    // The five printed results in the order of ResultPrefixes. The prefix and the space after it
    // are cut off, which leaves the text with its quotation marks; a result that was not printed
    // becomes an empty string and keeps its place.
    std::vector<std::string> Results()
    {
        std::vector<std::string> found;
        for (const char* prefix : ResultPrefixes) {
            const auto lines = camera.LinesStartingWith(prefix);
            found.push_back(lines.empty() ? "" : lines.back().substr(std::string(prefix).size() + 1));
        }
        return found;
    }

    // One drawing of the calculator for these values, with or without the aperture limits.
    void Draw(std::uint8_t zoomStep, std::uint8_t apertureIndex, std::uint16_t distanceCm,
              std::uint8_t restricted = 0)
    {
        // StartUp comes first, and the values are then put over the state it leaves. The
        // restriction is written every time, so the default of 0 applies even though the harness
        // is set up as a restricted model.
        camera.StartUp();
        appState.profile.restrictedApertures = restricted;
        appState.zoomStep = zoomStep;
        appState.apertureIndex = apertureIndex;
        appState.distanceCm = distanceCm;
        // The drawing can change appState as well as read it: with restricted apertures it raises
        // an index that is too small for the zoom step.
        DrawCalculator(appState);
    }

    // Where the far limit, the near limit, the depth, the distance and the hyperfocal distance
    // are printed.
    static constexpr const char* ResultPrefixes[] = {"HostDrawText 0 48 0 15", "HostDrawText 0 96 0 15",
                                                     "HostDrawText 0 144 0 15", "HostDrawText 286 144 0 15",
                                                     "HostDrawText 0 240 0 15"};

    test::Harness camera{RestrictedModel()};

    // The scripts run with RunProgram take their aperture limits from this model, since they do
    // not pass through Draw. The expected hyperfocal distances depend on it as well.
    static sim::FirmwareSettings RestrictedModel()
    {
        sim::FirmwareSettings settings;
        settings.modelCode = 0x30B1;  // 4.7 um, restricted apertures
        return settings;
    }
};

// The settings line as the trace shows it.
std::string SettingsLineOf(const std::string& focal, const std::string& fNumber, const std::string& metres)
{
    // The distance must come already padded to five characters, as in " 3.30" or "15.00", and a
    // space stands before the closing quotation mark.
    return "HostDrawText 0 384 0 14 \"f=" + focal + "mm   F/" + fNumber + "   " + metres + "m \"";
}

// The focal lengths of the zoom steps and the F-numbers of the apertures, as printed.
const char* const PrintedFocal[] = {"5.81", "7.28", "8.56", "9.91", "11.41", "13.16", "15.16", "17.47", "20.69"};
// Indexed by apertureIndex; F/5.3 is index 6, the one that the restricted cases treat specially.
const char* const PrintedFNumber[] = {"2.8", "3.2", "3.5", "4.0", "4.5", "5.0", "5.3", "5.6", "6.3", "7.1", "8.0"};

TEST_F(CalculatorScreen, PrintsTheFocalLengthOfEveryZoomStepAndTheFNumberOfEveryAperture)
{
    for (std::uint8_t zoom = 0; zoom < 9; ++zoom) {
        for (std::uint8_t aperture = 0; aperture < 11; ++aperture) {
            Draw(zoom, aperture, 330);
            EXPECT_EQ(SettingsLine(), SettingsLineOf(PrintedFocal[zoom], PrintedFNumber[aperture], " 3.30"))
                << "zoom step " << int(zoom) << ", aperture " << int(aperture);
        }
    }
}

TEST_F(CalculatorScreen, RestrictedModelsDrawEachZoomStepAtItsSmallestApertureOrAbove)
{
    // The smallest aperture index allowed at each zoom step. At step 4 it is 3, so a drawing asked
    // for F/2.8 shows F/4.0 and leaves 3 in the state.
    const std::uint8_t smallest[] = {0, 1, 1, 2, 3, 3, 4, 5, 6};
    for (std::uint8_t zoom = 0; zoom < 9; ++zoom) {
        SCOPED_TRACE("zoom step " + std::to_string(zoom));
        Draw(zoom, 0, 330, 1);
        EXPECT_EQ(appState.apertureIndex, smallest[zoom]) << "the raised aperture stays";
        EXPECT_EQ(SettingsLine(), SettingsLineOf(PrintedFocal[zoom], PrintedFNumber[smallest[zoom]], " 3.30"));
        // The other end of the range: index 10 is above every minimum, so the drawing must leave
        // it alone.
        Draw(zoom, 10, 330, 1);
        EXPECT_EQ(appState.apertureIndex, 10);
        EXPECT_EQ(SettingsLine(), SettingsLineOf(PrintedFocal[zoom], "8.0", " 3.30"));
    }
}

// The zoom key itself leaves the aperture as it is, and the drawing that follows in the same pass
// raises it if needed. It is never lowered again, so the outcome depends on the path taken and not
// just on the final zoom step.
TEST_F(CalculatorScreen, RestrictedZoomKeysMoveTheApertureOnlyInTheDrawingOfTheSamePass)
{
    struct Run {
        const char* keys;
        std::uint8_t zoom;
        std::uint8_t aperture;
        const char* focal;
        const char* fNumber;
    };
    // The expected values count from zoom step 0 and aperture 0, so every run has to begin from
    // the start state. Eight ups end at step 8, whose minimum is index 6.
    const Run runs[] = {
        {"up", 1, 1, "7.28", "3.2"},
        {"up*8", 8, 6, "20.69", "5.3"},
        // At zoom step 7 F/5.3 is above the smallest aperture: the drawing leaves it.
        {"up*8,down", 7, 6, "17.47", "5.3"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.keys);
        // Stops the test if the program fails, because the checks below read the state and trace
        // it leaves behind.
        ASSERT_EQ(camera.RunProgram(run.keys), 0);
        EXPECT_EQ(appState.zoomStep, run.zoom);
        EXPECT_EQ(appState.apertureIndex, run.aperture);
        EXPECT_EQ(SettingsLine(), SettingsLineOf(run.focal, run.fNumber, " 3.30"));
    }
}

TEST_F(CalculatorScreen, SelectionBoxFollowsTheField)
{
    ASSERT_EQ(camera.RunProgram("right,right,right,left"), 0);
    const auto boxes = camera.LinesStartingWith("HostFillRect ");
    std::vector<std::string> selection;
    for (const std::string& line : boxes) {
        // Picks out the selection box by everything except its x, which is the field times 180.
        // The keys visit fields 1, 2, 0 and, with left wrapping round, 2, giving x 180, 360, 0 and
        // 360.
        if (line.find(" 380 180 50 0 4") != std::string::npos) {
            selection.push_back(line);
        }
    }
    // The first pass's key already moves the box before the first drawing.
    EXPECT_EQ(selection, (std::vector<std::string>{
                             "HostFillRect 180 380 180 50 0 4", "HostFillRect 360 380 180 50 0 4",
                             "HostFillRect 0 380 180 50 0 4", "HostFillRect 360 380 180 50 0 4"}));
}

TEST_F(CalculatorScreen, PrintsTheLimitsAndDrawsTheBarsOfItsWorkedExamples)
{
    struct Example {
        const char* name;
        std::uint8_t zoom;
        std::uint8_t aperture;
        std::uint16_t distanceCm;
        // Far limit, near limit, depth, distance, hyperfocal distance; nullptr: not checked.
        const char* results[5];
        const char* metres;  // the settings line's distance
        // Boxes and dots of the drawing, with how often each is drawn.
        std::vector<std::pair<std::string, std::size_t>> drawn;
    };
    // Limits follow from the hyperfocal distance H and the distance s, in centimetres. For H 3252
    // and s 1500 the far limit is 3252 * 1500 / 1752 = 2784 and the near one 3252 * 1500 / 4752 =
    // 1026, both rounded down. The bars meet at y 210: the far one is 170 * 1284 / 1500 = 145 high
    // and so starts at 65, the near one is 170 * 474 / 1500 = 53. At s 3212 the divisor is only
    // 40, which gives 261135, more than sixteen bits hold.
    const Example examples[] = {
        // Both far bars are full; the dark green near bar is 170 * 128 / 256.
        {"at the hyperfocal distance: infinity and the near limit",
         0, 0, 256,
         {"\" p2=inf\"", "\" p1=1.28m\"", "\" p =inf\"", "\" 2.56m \"", "\" H =2.56m\""},
         " 2.56",
         {{"HostFillRect 0 40 720 170 0 3", 1}, {"HostFillRect 0 210 720 85 0 3", 1}}},
        {"the long end at fifteen metres",
         8, 0, 1500,
         {"\" p2=27.84m\"", "\" p1=10.26m\"", "\" p =17.58m\"", "\" 15.00m \"", "\" H =32.52m\""},
         "15.00",
         {{"HostFillRect 0 65 720 145 0 3", 1},
          {"HostFillRect 0 210 720 53 0 3", 1},
          {"HostFillRect 360 378 3 3 0 7", 2},
          {"HostFillRect 301 40 3 3 0 7", 1},
          {"HostFillRect 419 40 3 3 0 7", 1}}},
        {"a far limit beyond sixteen bits prints its true value",
         8, 0, 3212,
         {"\" p2=2611.35m\"", nullptr, nullptr, "\" 32.12m \"", nullptr},
         "32.12",
         {}},
        {"a distance of zero is drawn and the program goes on",
         0, 0, 0,
         {nullptr, "\" p1=0.00m\"", nullptr, nullptr, nullptr},
         " 0.00",
         {}},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.name);
        Draw(example.zoom, example.aperture, example.distanceCm);
        const std::vector<std::string> results = Results();
        for (std::size_t i = 0; i < 5; ++i) {
            // Entries left as nullptr are passed over, so an example can fix only the results it
            // is about.
            if (example.results[i] != nullptr) {
                EXPECT_EQ(results[i], example.results[i]) << ResultPrefixes[i];
            }
        }
        for (const auto& [line, times] : example.drawn) {
            // The exact count also catches a box drawn twice by mistake; the dot at x 360 is
            // expected twice, the two at 59 to either side of it once.
            EXPECT_EQ(camera.LinesStartingWith(line).size(), times) << line;
        }
        // One refresh for each Draw, which holds only because StartUp leaves no refresh lines from
        // earlier examples in the trace.
        EXPECT_EQ(camera.LinesStartingWith("HostRefresh").size(), 1u);
        EXPECT_EQ(SettingsLine(),
                  SettingsLineOf(PrintedFocal[example.zoom], PrintedFNumber[example.aperture], example.metres));
    }
}

}  // namespace
