/*
 * Runs the program's main loop against simulated firmware and judges it by the recorded trace of
 * host calls and by the global appState it leaves behind. Most tests give a key script to
 * RunProgram, which goes from start-up to the end of the program, and then compare trace lines and
 * counters. The transition tests call StartUp and then RunPass with chosen buttons, so that one
 * pass can be watched alone. As appState is shared and not owned by a harness, it is read right
 * after the run it belongs to.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "host/services.h"
#include "testkit/harness.h"

namespace {

// The trace without the angle lines' dots, which are checked apart.
std::vector<std::string> WithoutDots(const std::vector<std::string>& lines)
{
    // Order is kept, so the result can still be compared line by line with an expected trace.
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!test::IsAngleDot(line)) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Only the first four trace lines are compared, so what the first drawing does is left to
// FirstDrawing. The first poll comes before anything is drawn, which is why a poll and not a clear
// is the fourth line. The model code is traced in decimal: 12467 is 0x30B3.
TEST(StartUp, DiscoversTheTablesThenPreparesTheScreenThenAsksTheModel)
{
    test::Harness camera;
    ASSERT_EQ(camera.RunProgram("none"), 0);
    EXPECT_EQ(camera.firmware().DiscoveryCount(), 16u);
    EXPECT_TRUE(camera.firmware().DiscoveredBeforeUse());
    const std::vector<std::string> start(camera.Lines().begin(), camera.Lines().begin() + 4);
    EXPECT_EQ(start, (std::vector<std::string>{
                         "HostInitScreen 0 0",
                         "HostSetPalette 3F00 C003 C007 C080 C088 C010 C020 C070 E070 C022 C044 "
                         "CA00 D000 DC00 FF00 C000",
                         "HostGetModelCode -> 12467",
                         "HostPollInput -> 00000000",
                     }));
}

// The whole trace is compared in order, so an added, lost or moved host call fails here. An empty
// script still gives one pass without buttons, the 00000000 poll. The closing 00000010 is the
// [menu] that the runner adds to end the program.
TEST(FirstDrawing, ShowsTheCalculatorWithItsStartValues)
{
    test::Harness camera;
    ASSERT_EQ(camera.RunProgram(""), 0);
    const std::vector<std::string> expected = {
        "HostInitScreen 0 0",
        "HostSetPalette 3F00 C003 C007 C080 C088 C010 C020 C070 E070 C022 C044 CA00 D000 DC00 FF00 C000",
        "HostGetModelCode -> 12467",
        "HostPollInput -> 00000000",
        "HostClearScreen 0 6",
        "HostGetLanguage -> 0",
        "HostDrawText 0 0 0 14 \"*** Lumivard 0.6d by Oskel ***\"",
        "HostFillRect 0 40 720 340 0 14",
        "HostFillRect 0 40 720 170 0 4",   // light green: far side infinite
        "HostFillRect 0 210 720 122 0 4",  // light green near bar
        "HostFillRect 0 40 720 170 0 3",   // dark green: far side infinite
        "HostFillRect 0 210 720 95 0 3",   // dark green near bar
        "HostFillRect 0 210 720 4 0 2",    // subject line
        "HostDrawText 0 48 0 15 \" p2=inf\"",
        "HostDrawText 0 96 0 15 \" p1=1.44m\"",
        "HostDrawText 0 144 0 15 \" p =inf\"",
        "HostDrawText 286 144 0 15 \" 3.30m \"",
        "HostDrawText 0 240 0 15 \" H =2.56m\"",
        "HostFillRect 0 380 180 50 0 4",
        "HostDrawText 0 384 0 14 \"f=5.81mm   F/2.8    3.30m \"",
        "HostGetLanguage -> 0",
        "HostDrawText 0 432 0 14 \"[disp]-files [set]-help [menu]-exit\"",
        "HostRefresh 0",
        "HostPollInput -> 00000010",
    };
    // The dots are taken out here, so this comparison does not say where among the other calls
    // they are drawn.
    EXPECT_EQ(WithoutDots(camera.Lines()), expected);

    const std::vector<std::string> angle = test::AngleDots(camera.Lines());
    // Two lines of 549 dots each, from the apex to x 150 and to x 570 on the top edge.
    ASSERT_EQ(angle.size(), 2u * 549u);
    // Each line runs 210 pixels across and 338 up, from (360, 378) to y 40, and 210 + 338 + 1 =
    // 549: one dot for each single-pixel step along either axis, plus the first. Both lines start
    // with their own dot at the apex, so indexes 0 and 549 hold the same rectangle.
    EXPECT_EQ(angle[0], "HostFillRect 360 378 3 3 0 7");
    EXPECT_EQ(angle[548], "HostFillRect 150 40 3 3 0 7");
    EXPECT_EQ(angle[549], "HostFillRect 360 378 3 3 0 7");
    EXPECT_EQ(angle[1097], "HostFillRect 570 40 3 3 0 7");
}

// Each drawing clears the screen first and refreshes once, right after its last text; passes
// that change nothing draw nothing.
TEST(Drawing, EachDrawingIsPresentedOnceCompleteAndIdlePassesDrawNothing)
{
    // In a script a comma separates passes, a plus joins buttons pressed in one pass, and *n
    // repeats a pass n times.
    const char* scripts[] = {
        "none*5",
        "up,up,right,down,left,left,none*3",
        "set,none,set,none,disp,none,up,down,disp",
        "disp+set,none,disp,none,set,set",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        test::Harness camera;
        ASSERT_EQ(camera.RunProgram(script), 0);
        const std::vector<std::string>& lines = camera.Lines();
        int clears = 0;
        int refreshes = 0;
        // True from a clear until its refresh. A second clear, or a poll, while it is true means
        // that a drawing was left unshown.
        bool drawing = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "HostClearScreen 0 6") {
                EXPECT_FALSE(drawing) << "a drawing began before the last one was shown, line " << i;
                drawing = true;
                ++clears;
            } else if (lines[i] == "HostRefresh 0") {
                EXPECT_TRUE(drawing) << "a refresh outside a drawing, line " << i;
                // The line before is looked at directly, so no other host call may come between
                // the last text and the refresh. Index i - 1 stays in range because a trace starts
                // with HostInitScreen, never with a refresh.
                EXPECT_EQ(lines[i - 1].rfind("HostDrawText", 0), 0u) << "the refresh must follow the last print";
                drawing = false;
                ++refreshes;
            } else if (lines[i].rfind("HostPollInput", 0) == 0) {
                EXPECT_FALSE(drawing) << "a pass ended with its drawing unshown, line " << i;
            }
        }
        // The loop notices an unfinished drawing only at a later clear or poll. The equal counts
        // also catch one begun after the last poll, in the pass that ends the program.
        EXPECT_EQ(clears, refreshes);
        EXPECT_EQ(camera.firmware().RefreshCount(), static_cast<unsigned>(refreshes));
    }
}

// The 20 scripted passes and the closing [menu] make 21 polls. The one refresh belongs to the
// first pass, so the other 20 drew nothing.
TEST(Drawing, IdlePassesAfterTheFirstDrawNothing)
{
    test::Harness camera;
    ASSERT_EQ(camera.RunProgram("none*20"), 0);
    EXPECT_EQ(camera.firmware().RefreshCount(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostPollInput").size(), 21u);
}

// One pass that starts on screen `from` with `buttons` held must end on screen `to`.
struct TransitionCase {
    std::uint8_t from;
    std::uint32_t buttons;
    std::uint8_t to;
};

TEST(Transitions, DispAndSetSwitchScreensAsTheTableSays)
{
    const TransitionCase cases[] = {
        {ScreenCalculator, ButtonDisp, ScreenBrowser}, {ScreenCalculator, ButtonSet, ScreenHelp},
        {ScreenCalculator, ButtonDisp | ButtonSet, ScreenHelp}, {ScreenBrowser, ButtonDisp, ScreenCalculator},
        {ScreenBrowser, ButtonSet, ScreenHelp},        {ScreenBrowser, ButtonDisp | ButtonSet, ScreenHelp},
        {ScreenHelp, ButtonDisp, ScreenBrowser},       {ScreenHelp, ButtonSet, ScreenCalculator},
        {ScreenHelp, ButtonDisp | ButtonSet, ScreenHelp},
    };
    for (const TransitionCase& c : cases) {
        test::Harness camera;
        camera.StartUp();
        // StartUp leaves the first drawing pending. Clearing both flags makes the buttons the only
        // cause of the refresh and of any pending scan found after the pass. Without that, the
        // case that stays on the help screen would be redrawn whatever the buttons did.
        appState.screen = c.from;
        appState.redrawPending = 0;
        appState.rescanPending = 0;
        EXPECT_FALSE(RunPass(c.buttons));
        EXPECT_EQ(appState.screen, c.to) << "from " << int(c.from) << " with " << c.buttons;
        // Calculator to browser with [disp] expects 0, as the scan is used up by the drawing in
        // the same pass. Browser to calculator with [disp] expects 1, and so does [disp] with
        // [set], which ends on help. [set] alone never asks for a scan.
        EXPECT_EQ(appState.rescanPending, (c.buttons & ButtonDisp) != 0 && c.to != ScreenBrowser ? 1 : 0)
            << "the browser scans when it draws; elsewhere the scan stays pending";
        EXPECT_EQ(appState.redrawPending, 0) << "the new screen was drawn in the same pass";
        // The count runs from the harness's construction, so this also shows that StartUp itself
        // presents nothing.
        EXPECT_EQ(camera.firmware().RefreshCount(), 1u);
    }
}

// Help does not remember the screen it was opened from: leaving it with [set] goes to the
// calculator, even after the browser.
TEST(Transitions, SetFromTheBrowserAndSetAgainLandsOnTheCalculator)
{
    test::Harness camera;
    ASSERT_EQ(camera.RunProgram("disp,set"), 0);
    EXPECT_EQ(appState.screen, ScreenHelp);
    test::Harness again;
    ASSERT_EQ(again.RunProgram("disp,set,set"), 0);
    EXPECT_EQ(appState.screen, ScreenCalculator);
}

TEST(Menu, EndsThePassAfterItsWork)
{
    struct MenuCase {
        const char* keys;
        unsigned refreshes;
        std::uint8_t screen;
    };
    // [menu] does not cut its pass short: buttons held with it still take effect and are drawn. In
    // "none,set+menu" the first pass draws the calculator and the second draws help, which makes
    // two refreshes.
    const MenuCase cases[] = {
        {"menu", 1, ScreenCalculator},       // the first drawing still happens
        {"none,menu", 1, ScreenCalculator},  // nothing pending: nothing drawn
        {"none,set+menu", 2, ScreenHelp},    // the help screen is drawn, then the end
        {"none,up+menu", 2, ScreenCalculator},
    };
    for (const MenuCase& c : cases) {
        test::Harness camera;
        EXPECT_EQ(camera.RunProgram(c.keys), 0);
        EXPECT_EQ(camera.firmware().RefreshCount(), c.refreshes) << c.keys;
        EXPECT_EQ(appState.screen, c.screen) << c.keys;
        // The program ends in that pass: the runner's own closing [menu] is never asked for.
        EXPECT_EQ(camera.LinesStartingWith("HostPollInput").size(),
                  static_cast<std::size_t>(std::count(c.keys, c.keys + std::strlen(c.keys), ',') + 1))
            << c.keys;
    }
}

TEST(Menu, DispAndSetTogetherShowHelpAndLeaveTheScanPendingForTheNextDisp)
{
    test::Harness camera;
    camera.StartUp();
    RunPass(ButtonDisp | ButtonSet);
    EXPECT_EQ(appState.screen, ScreenHelp);
    EXPECT_EQ(appState.rescanPending, 1);
    // Clearing the trace here ties the drive change counted below to the second pass. DOS counts
    // drives from 0 for A:, so drive 3 is D:, the card.
    camera.ClearTrace();
    RunPass(ButtonDisp);
    EXPECT_EQ(appState.screen, ScreenBrowser);
    EXPECT_EQ(camera.LinesStartingWith("DosSetDrive 3").size(), 1u) << "the browser scans the card";
    EXPECT_EQ(appState.rescanPending, 0);
}

// The profile expected for one model code, compared field by field with appState.profile after a
// run.
struct ProfileCase {
    std::uint16_t model;
    std::uint8_t coc;
    std::uint8_t restricted;
    std::uint8_t demo;
};

TEST(Profile, ModelCodeChoosesCircleOfConfusionAndRules)
{
    // The circle of confusion and the aperture rule vary independently: 0x30B1 and 0x30B2 are both
    // restricted but have 47 and 56. The last four codes get the demo profile, which shares the
    // value 47 with 0x30B3, so that value alone does not mean demo mode.
    const ProfileCase cases[] = {
        {0x306C, 63, 0, 0}, {0x306F, 63, 0, 0}, {0x3075, 63, 0, 0}, {0x3077, 56, 0, 0},
        {0x3085, 56, 0, 0}, {0x309A, 63, 0, 0}, {0x30B1, 47, 1, 0}, {0x30B2, 56, 1, 0},
        {0x30B3, 47, 0, 0}, {0x30BB, 56, 0, 0}, {0x3070, 47, 0, 1}, {0x3076, 47, 0, 1},
        {0x0000, 47, 0, 1}, {0xFFFF, 47, 0, 1},
    };
    for (const ProfileCase& c : cases) {
        sim::FirmwareSettings settings;
        settings.modelCode = c.model;
        test::Harness camera(settings);
        ASSERT_EQ(camera.RunProgram("none"), 0);
        EXPECT_EQ(appState.profile.cocUnits, c.coc) << std::hex << c.model;
        EXPECT_EQ(appState.profile.restrictedApertures, c.restricted) << std::hex << c.model;
        EXPECT_EQ(appState.profile.demoMode, c.demo) << std::hex << c.model;
        // The mark shows exactly in demo mode, in red at row 1, column 14.
        EXPECT_EQ(camera.LinesStartingWith("HostDrawText 308 48 0 2 \"DEMO\"").size(), c.demo ? 1u : 0u)
            << std::hex << c.model;
    }
}

TEST(Language, LowByteElevenIsRussianWhateverTheHighByte)
{
    struct LanguageCase {
        std::uint16_t code;
        bool russian;
    };
    // 0x010B and 0xFF0B both end in 0x0B, which is 11, and count as Russian. 0x0B00 has its 11 in
    // the high byte and a low byte of 0, so it does not.
    const LanguageCase cases[] = {{0, false}, {11, true}, {0x010B, true}, {0xFF0B, true},
                                  {12, false}, {0x0B00, false}, {1, false}};
    for (const LanguageCase& c : cases) {
        EXPECT_EQ(IsRussianLanguage(c.code), c.russian) << std::hex << c.code;
        sim::FirmwareSettings settings;
        settings.language = c.code;
        test::Harness camera(settings);
        ASSERT_EQ(camera.RunProgram("none"), 0);
        const std::string keyHelp = c.russian ? "HostDrawText 0 432 0 14 \"[disp]-файлы[set]-помощь[menu]-выход\""
                                              : "HostDrawText 0 432 0 14 \"[disp]-files [set]-help [menu]-exit\"";
        // The Russian title starts with two asterisks and the English one with three. They differ
        // at the third character, so neither prefix can match the other's line.
        const std::string title = c.russian ? "HostDrawText 0 0 0 14 \"** Lumivard 0.6d by Oskel ***\""
                                            : "HostDrawText 0 0 0 14 \"*** Lumivard 0.6d by Oskel ***\"";
        EXPECT_EQ(camera.LinesStartingWith(keyHelp).size(), 1u) << std::hex << c.code;
        EXPECT_EQ(camera.LinesStartingWith(title).size(), 1u) << std::hex << c.code;
    }
}

}  // namespace
