/*
 * Runs the photo browser on card folders built on disk and checks what it draws and which card
 * calls it makes. A fixture test fills `card`, passes a key script to Run, then reads the
 * harness's trace back through Lines, LastTextAt and ListRows and looks at the global appState.
 * Run starts a new harness, so the trace covers the latest run alone, while the photos on the card
 * stay until the test removes them or ends. The SortPhotoList test at the end needs neither card
 * nor harness: it compares the sort with a plain exchange sort on generated lists.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/browser.h"
#include "exif/exif_reader.h"
#include "testkit/harness.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace {

namespace fs = std::filesystem;

// A card folder with photos that carry just what the reader needs: the start-of-image marker,
// the camera's Exif segment and the end-of-image marker.
class PhotoCard {
public:
    fs::path Root() const { return folder_.Path(); }

    // The default focal length 581/100 and F-number 28/10 show up in the browser as "f=5.81mm
    // F/2.8". Writing the same folder and number twice replaces the first photo.
    void Photo(const std::string& folder, int imageNumber, std::uint16_t distanceCm = 300,
               tools::Rational focal = {581, 100}, tools::Rational fNumber = {28, 10}, bool makerNote = true) const
    {
        tools::CameraShot shot;
        shot.focalLength = focal;
        shot.fNumber = fNumber;
        shot.subjectDistanceCm = distanceCm;
        shot.makerNote = makerNote;
        folder_.Write(PhotoPath(folder, imageNumber), tools::BarePhoto(shot));
    }
    // fs::remove only returns false when the file is not there, so a wrong folder or number goes
    // unnoticed here.
    void RemovePhoto(const std::string& folder, int imageNumber) const
    {
        fs::remove(folder_.Path() / PhotoPath(folder, imageNumber));
    }
    void File(const fs::path& relative, const std::string& content = "") const { folder_.Write(relative, content); }
    void Folder(const fs::path& relative) const { fs::create_directories(Root() / relative); }

private:
    static fs::path PhotoPath(const std::string& folder, int imageNumber)
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", imageNumber);
        return fs::path("DCIM") / folder / name;
    }

    test::TempFolder folder_{"lumivard-browser"};
};

// The browser drawn on a card, read back from the trace.
class Browser : public ::testing::Test {
protected:
    // Keys are separated by commas, and "up*9" stands for nine presses. Tests assert that the
    // result is 0 before they look at the trace.
    int Run(const std::string& keys, sim::FirmwareSettings settings = {})
    {
        // emplace destroys the harness of an earlier run before it builds the next one, so lines
        // needed from the earlier run must be read before Run is called again.
        camera.emplace(settings, card.Root());
        return camera->RunProgram(keys);
    }
    std::vector<std::string> Lines(const std::string& prefix) const { return camera->LinesStartingWith(prefix); }

    // The list rows of the last drawing: "number" for a plain row, "*number" for the highlight.
    std::vector<std::string> ListRows() const
    {
        std::vector<std::string> rows;
        for (const std::string& line : camera->Lines()) {
            // A clear starts a new drawing, so the rows gathered from the drawing before it are
            // dropped and only those of the last one are left at the end.
            if (line == "HostClearScreen 0 6") {
                rows.clear();
            }
            int y = 0;
            int colour = 0;
            char text[32] = {};
            // A row is a text at x 0 on background 0 that starts with digits. The space after the
            // quote skips any padding before the number, and a text without a digit there yields
            // two conversions instead of three and is passed over. The width 31 leaves room for
            // the terminating null.
            if (std::sscanf(line.c_str(), "HostDrawText 0 %d 0 %d \" %31[0-9]\"", &y, &colour, text) == 3) {
                rows.push_back((colour == 2 ? "*" : "") + std::string(text));
            }
        }
        return rows;
    }
    // Gives an empty string when no line matches, so a missing line shows as a failed comparison
    // and not as a call of back() on an empty vector.
    std::string LastOf(const std::string& prefix) const
    {
        const auto lines = Lines(prefix);
        return lines.empty() ? "" : lines.back();
    }
    // The last text drawn at text cell (column, row), as the trace line goes on after the
    // position: background, foreground and the quoted text.
    std::string LastTextAt(unsigned column, unsigned row) const
    {
        // The space ends the position, so that a cell whose last coordinate merely begins with the
        // same digits does not match. It is cut off again together with the cell.
        const std::string cell = test::TextCell(column, row) + ' ';
        const std::string line = LastOf(cell);
        return line.empty() ? "" : line.substr(cell.size());
    }

    // Declared before `camera`, so the harness is destroyed first and this folder after it.
    PhotoCard card;
    std::optional<test::Harness> camera;
};

// The photos are written out of order, so 3, 5, 7 can only come from sorting. Down on the last
// photo goes to the first, and up from there goes back to the last.
TEST_F(Browser, ListsByImageNumberHighlightsTheLastAndWrapsAround)
{
    for (int number : {7, 3, 5}) {
        card.Photo("100CANON", number);
    }
    ASSERT_EQ(Run("disp"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"3", "5", "*7"}));
    EXPECT_EQ(LastTextAt(5, 0), "0 14 \" d:\\\\DCIM\\\\100CANON\\\\img_0007.jpg\"");

    ASSERT_EQ(Run("disp,down"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"*3", "5", "7"}));
    ASSERT_EQ(Run("disp,down,up"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"3", "5", "*7"}));
}

TEST_F(Browser, TwelvePhotosShowTheLastTenAndScrollAtTheEdges)
{
    for (int number = 1; number <= 12; ++number) {
        card.Photo("100CANON", number);
    }
    struct Step {
        const char* keys;
        std::uint8_t listTop;
        std::uint8_t listCursor;
        const char* first;
        const char* highlighted;
    };
    // The window holds ten rows, so with twelve photos listTop is at most 2. Nine ups take the
    // highlight from row 9 to row 0 with the window still; the tenth moves the window to 1. In the
    // last case the first down wraps to photo 1, nine more reach row 9, and the eleventh scrolls
    // by one to photo 11.
    const Step steps[] = {
        {"disp", 2, 9, "3", "12"},
        {"disp,down", 0, 0, "1", "1"},
        {"disp,down,up", 2, 9, "3", "12"},
        {"disp,up*9", 2, 0, "3", "3"},
        {"disp,up*10", 1, 0, "2", "2"},
        {"disp,up*9,down", 2, 1, "3", "4"},
        {"disp,down*10,down", 1, 9, "2", "11"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(Run(step.keys), 0);
        SCOPED_TRACE(step.keys);
        EXPECT_EQ(appState.listTop, step.listTop);
        EXPECT_EQ(appState.listCursor, step.listCursor);
        const std::vector<std::string> rows = ListRows();
        ASSERT_EQ(rows.size(), 10u);
        // The star is taken off because the first row may itself be the highlighted one, as after
        // "disp,down".
        EXPECT_EQ(rows.front().substr(rows.front()[0] == '*' ? 1 : 0), step.first);
        EXPECT_EQ(rows[step.listCursor], std::string("*") + step.highlighted);
    }
}

TEST_F(Browser, PathCarriesTheFolderAndImageDigitsAndThatFileIsRead)
{
    // The folder plays no part in the order: 42 in folder 101 comes after 7 in folder 300, so
    // photo 42 is highlighted first and folder 300 is entry 0.
    card.Photo("101CANON", 42);
    card.Photo("300CANON", 7);
    ASSERT_EQ(Run("disp"), 0);
    // In the trace a drawn path has two backslashes at each separator, while a DosOpen line has
    // one; the two expected strings differ for that reason.
    EXPECT_EQ(LastTextAt(5, 0), "0 14 \" d:\\\\DCIM\\\\101CANON\\\\img_0042.jpg\"");
    EXPECT_EQ(LastOf("DosOpen"), "DosOpen \"d:\\DCIM\\101CANON\\img_0042.jpg\" -> 5");
    ASSERT_EQ(Run("disp,up"), 0);
    EXPECT_EQ(LastOf("DosOpen"), "DosOpen \"d:\\DCIM\\300CANON\\img_0007.jpg\" -> 5");
    EXPECT_EQ(appState.PhotoList[0].folder, 300);
}

TEST_F(Browser, EqualImageNumbersKeepTheOrderTheyWereFoundIn)
{
    card.Photo("100CANON", 5, 100);
    card.Photo("101CANON", 5, 200);
    card.Photo("101CANON", 1, 300);
    ASSERT_EQ(Run("disp"), 0);
    ASSERT_EQ(appState.photoCount, 3);
    // Image number 1 moves to the front although it was found last, and the two fives stay in the
    // order of their folders, 100 before 101.
    const PhotoEntry expected[] = {{101, 1}, {100, 5}, {101, 5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(appState.PhotoList[i].folder, expected[i].folder) << i;
        EXPECT_EQ(appState.PhotoList[i].imageNumber, expected[i].imageNumber) << i;
    }
}

TEST_F(Browser, OnlyTheFirstEightFoldersAndTheFirst250PhotosAreTaken)
{
    for (int folder = 100; folder <= 108; ++folder) {
        // Nine folders with one photo each, numbered 1 to 9, so the photo count equals the number
        // of folders scanned.
        card.Photo(std::to_string(folder) + "CANON", folder - 99);
    }
    ASSERT_EQ(Run("disp"), 0);
    EXPECT_EQ(appState.photoCount, 8);
    EXPECT_EQ(Lines("DosChangeDir \"d:\\DCIM\\107CANON\"").size(), 1u);
    EXPECT_TRUE(Lines("DosChangeDir \"d:\\DCIM\\108CANON\"").empty()) << "the ninth folder is not scanned";
    EXPECT_EQ(Lines("DosFindNext -> \"108CANON\"").size(), 1u) << "the folder search still runs to its end";
}

TEST_F(Browser, MoreThan250PhotosListTheFirst250FoundAndSearchEveryFolderToItsEnd)
{
    for (int number = 1; number <= 260; ++number) {
        // Photos are written from the highest number down, so the expected list does not follow
        // the order of writing. All 130 of the first folder are taken, then 120 of the second,
        // which makes 250.
        card.Photo(number <= 130 ? "100CANON" : "101CANON", 261 - number);
    }
    ASSERT_EQ(Run("disp"), 0);
    EXPECT_EQ(appState.photoCount, 250);
    // 100CANON holds 131..260 and 101CANON 1..130; found in that order, 121..130 come too late.
    EXPECT_EQ(appState.PhotoList[0].imageNumber, 1);
    EXPECT_EQ(appState.PhotoList[119].imageNumber, 120);
    EXPECT_EQ(appState.PhotoList[120].imageNumber, 131);
    EXPECT_EQ(appState.PhotoList[249].imageNumber, 260);
    // The last ten of 250 entries start at index 240, with the highlight on the tenth row.
    EXPECT_EQ(appState.listTop, 240);
    EXPECT_EQ(appState.listCursor, 9);
    // Every name of both folders is visited: one first match and the rest as next matches.
    EXPECT_EQ(Lines("DosFindFirst \"img_????.jpg\" 0 -> \"IMG_").size(), 2u);
    EXPECT_EQ(Lines("DosFindNext -> \"IMG_").size(), 258u);
}

TEST_F(Browser, PhotoWithoutMakerNoteKeepsTheDistanceAndTheCalculatorTakesItOver)
{
    card.Photo("100CANON", 1, 0, {1000, 100}, {40, 10}, false);
    card.Photo("100CANON", 2, 250);
    ASSERT_EQ(Run("disp,up,disp"), 0);
    // Photo 2 first (250 cm), then photo 1: focal length and F-number change, the distance stays.
    const auto settings = Lines(test::TextCell(6, 1) + " 0 14");
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0], test::TextCell(6, 1) + " 0 14 \"f=5.81mm F/2.8  2.50m\"");
    EXPECT_EQ(settings[1], test::TextCell(6, 1) + " 0 14 \"f=10.00mm F/4.0  2.50m\"");
    EXPECT_EQ(appState.distanceCm, 250);
    // Back on the calculator: its own zoom and aperture, the photo's distance.
    EXPECT_EQ(LastTextAt(13, 3), "0 15 \" 2.50m \"");
    // Photo 1 was read last, with 10.00 mm and F/4.0, so those values would show here if the
    // calculator took over more than the distance.
    EXPECT_EQ(LastTextAt(0, 8), "0 14 \"f=5.81mm   F/2.8    2.50m \"");
}

TEST_F(Browser, EveryEntryScansAgainAndHighlightsTheLastPhoto)
{
    for (int number : {1, 2, 3}) {
        card.Photo("100CANON", number);
    }
    // Enters the browser, goes up to photo 1, leaves and enters again. That makes two scans, and
    // four reads: one for each entry and one for each of the two ups.
    ASSERT_EQ(Run("disp,up,up,disp,disp"), 0);
    EXPECT_EQ(Lines("DosSetDrive 3").size(), 2u);
    EXPECT_EQ(appState.listCursor, 2);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"1", "2", "*3"}));
    // Each key press reads the newly highlighted photo once; the card is not scanned for it.
    EXPECT_EQ(Lines("DosOpen").size(), 4u);
}

TEST_F(Browser, ResultsOfThePhotoWithTheBrowsersGeometry)
{
    // With coc 47 the formulas give H = 2069 * 2069 / (47 * 28) = 3252 cm, near = 1500 * 3252 /
    // 4752 = 1026 and far = 1500 * 3252 / 1752 = 2784, each cut to whole centimetres. The depth p
    // is far less near, 1758.
    card.Photo("100CANON", 1, 1500, {2069, 100}, {28, 10});
    ASSERT_EQ(Run("disp"), 0);
    EXPECT_EQ(LastTextAt(6, 2), "0 15 \"p2=27.84m\"");
    EXPECT_EQ(LastTextAt(6, 3), "0 15 \"p1=10.26m\"");
    EXPECT_EQ(LastTextAt(6, 4), "0 15 \"p =17.58m\"");
    EXPECT_EQ(LastTextAt(16, 5), "0 15 \" 15.00m \"");
    EXPECT_EQ(LastTextAt(6, 6), "0 15 \"H =32.52m\"");
    // Dark green bars of 158 and 58 pixels around the subject line at y 283.
    EXPECT_EQ(Lines("HostFillRect 120 125 595 158 0 3").size(), 1u);
    // Both bar heights agree with a scale of 185 pixels to the subject distance: (2784 - 1500) *
    // 185 / 1500 is 158 and (1500 - 1026) * 185 / 1500 is 58, cut to whole pixels.
    EXPECT_EQ(Lines("HostFillRect 120 283 595 58 0 3").size(), 1u);
    EXPECT_EQ(Lines("HostFillRect 120 283 595 4 0 2").size(), 1u);
    EXPECT_EQ(LastTextAt(6, 1), "0 14 \"f=20.69mm F/2.8 15.00m\"");
    EXPECT_EQ(Lines("HostRefresh").size(), 1u) << "[disp] in the first pass: the browser is the first drawing";

    // The angle lines run from the apex (422, 469) to 422 - 64 and 422 + 64 on the diagram's top
    // edge, y 100: 266400 / (2 x 2069) is 64, and each line is 1 + 64 + 369 dots, all on the display.
    const std::vector<std::string> dots = test::AngleDots(camera->Lines());
    // The dots of the two lines follow one another in the trace, each line from the apex to the
    // top edge: 0 to 433 is the left one and 434 to 867 the right one.
    ASSERT_EQ(dots.size(), 2u * 434u);
    EXPECT_EQ(dots[0], "HostFillRect 422 469 3 3 0 7");
    EXPECT_EQ(dots[433], "HostFillRect 358 100 3 3 0 7");
    EXPECT_EQ(dots[434], "HostFillRect 422 469 3 3 0 7");
    EXPECT_EQ(dots[867], "HostFillRect 486 100 3 3 0 7");
}

TEST_F(Browser, AtTheHyperfocalDistanceBothFarBarsFillTheirFullBoxAndInfinityIsPrinted)
{
    // For coc 47, 581 * 581 / (47 * 28) is 256.5, cut to 256. The distance then equals the integer
    // H, which is enough for an infinite far side, though the uncut H lies just beyond it.
    card.Photo("100CANON", 1, 256);
    sim::FirmwareSettings demo;
    demo.modelCode = 0x1234;
    ASSERT_EQ(Run("disp", demo), 0);
    EXPECT_EQ(Lines("HostFillRect 120 100 595 185 0 4").size(), 1u);
    EXPECT_EQ(Lines("HostFillRect 120 100 595 185 0 3").size(), 1u);
    EXPECT_EQ(LastTextAt(6, 2), "0 15 \"p2=inf\"");
    EXPECT_EQ(LastTextAt(6, 4), "0 15 \"p =inf\"");
    EXPECT_EQ(LastTextAt(17, 2), "0 2 \"DEMO\"");
}

TEST_F(Browser, LimitsBeyondSixteenBitsArePrintedWhole)
{
    // Photo 1 lies 40 cm short of H = 3252, so its far limit is 3212 * 3252 / 40 = 261135 cm.
    // Photo 2 has H = 10000 * 10000 / (47 * 28) = 75987 cm. Both are above 65535 and would lose
    // their upper part in a 16-bit value.
    card.Photo("100CANON", 1, 3212, {2069, 100}, {28, 10});
    card.Photo("100CANON", 2, 1000, {100, 1}, {28, 10});
    ASSERT_EQ(Run("disp,up"), 0);
    EXPECT_EQ(Lines(test::TextCell(6, 2) + " 0 15 \"p2=2611.35m\"").size(), 1u);
    EXPECT_EQ(Lines(test::TextCell(6, 6) + " 0 15 \"H =759.87m\"").size(), 1u);
}

TEST_F(Browser, NamesThatCannotBeAPhotoOrAFolderArePassedOver)
{
    card.File("DCIM/100CANON", "a plain file named like a folder");
    card.Photo("1X1CANON", 9);
    card.Photo("101CANON", 4);
    card.Photo("101CANON", 6);
    card.File("DCIM/101CANON/IMG_00A1.JPG", "not a number");
    ASSERT_EQ(Run("disp"), 0);
    EXPECT_EQ(appState.photoCount, 2);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"4", "*6"}));
    EXPECT_TRUE(Lines("DosChangeDir \"d:\\DCIM\\100CANON\"").empty());
    EXPECT_EQ(Lines("DosOpen").size(), 1u);
}

TEST_F(Browser, CardWithoutPhotosShowsEmptyRowsAndReadsNothing)
{
    const char* cards[] = {"no DCIM", "DCIM without folders", "a folder without photos"};
    for (const char* what : cards) {
        // Each round has a card and harness of its own, and the fixture's `camera` stays empty.
        // Lines, LastOf and ListRows read through `camera` and must not be called in this test;
        // the checks go through `run`.
        PhotoCard empty;
        if (std::string(what) != "no DCIM") {
            empty.Folder("DCIM");
        }
        if (std::string(what) == "a folder without photos") {
            empty.Folder("DCIM/100CANON");
        }
        SCOPED_TRACE(what);
        test::Harness run(sim::FirmwareSettings{}, empty.Root());
        ASSERT_EQ(run.RunProgram("disp,down,up,up"), 0);
        EXPECT_EQ(appState.photoCount, 0);
        EXPECT_TRUE(run.LinesStartingWith("DosOpen").empty());
        // Four drawings, one for entering and one for each of the three keys: up and down on an
        // empty list redraw the same empty screen.
        EXPECT_EQ(run.LinesStartingWith(test::TextCell(5, 0) + " 0 14 \" no photos\"").size(), 4u);
        EXPECT_EQ(run.LinesStartingWith(test::TextCell(6, 1) + " 0 14 \"f=0.00mm F/0.0  0.00m\"").size(), 4u);
        EXPECT_EQ(run.LinesStartingWith("HostRefresh").size(), 4u);
        // No list row is printed: the only texts at column 0 would be photo numbers.
        EXPECT_TRUE(run.LinesStartingWith("HostDrawText 0 ").empty());
    }
}

TEST_F(Browser, CardThatLostPhotosShowsItsLastPhotosFromTheRightRow)
{
    // Twelve photos leave the window at 2; a card that then holds fewer than ten starts it at the
    // top again, and one that holds ten or more shows its last ten.
    struct Shrink {
        int left;  // photos 1..left stay
        std::uint8_t listTop;
        std::uint8_t listCursor;
    };
    const Shrink cases[] = {{5, 0, 4}, {9, 0, 8}, {10, 0, 9}, {11, 1, 9}};
    for (const Shrink& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " photos left");
        PhotoCard shrinking;
        for (int number = 1; number <= 12; ++number) {
            shrinking.Photo("100CANON", number);
        }
        // Uses the fixture's `camera` so that ListRows can read the trace. DrawBrowser is called
        // directly because both drawings must share one appState and one harness, which two calls
        // of Run would not give.
        camera.emplace(sim::FirmwareSettings{}, shrinking.Root());
        camera->StartUp();
        appState.screen = ScreenBrowser;
        appState.rescanPending = 1;
        DrawBrowser(appState);
        // If the window did not start at 2, the second drawing would have no outdated position to
        // correct and the checks below would prove little.
        ASSERT_EQ(appState.listTop, 2);
        for (int number = c.left + 1; number <= 12; ++number) {
            shrinking.RemovePhoto("100CANON", number);
        }
        // Set again after the photos are removed, so that the second drawing takes its list from
        // the changed card.
        appState.rescanPending = 1;
        DrawBrowser(appState);
        EXPECT_EQ(appState.photoCount, c.left);
        EXPECT_EQ(appState.listTop, c.listTop);
        EXPECT_EQ(appState.listCursor, c.listCursor);
        std::vector<std::string> rows;
        for (int row = 0; row < std::min(c.left, 10); ++row) {
            // The numbers run from 1 without a gap, so the entry at index listTop + row holds that
            // index plus one. With 11 left, listTop is 1 and the rows are 2 to 11, the last one
            // highlighted.
            const int number = c.listTop + row + 1;
            rows.push_back((row == c.listCursor ? "*" : "") + std::to_string(number));
        }
        EXPECT_EQ(ListRows(), rows);
    }
}

TEST_F(Browser, TheScanChangesIntoEachFolderBeforeItSearchesIt)
{
    card.Photo("101CANON", 4);
    card.Photo("100CANON", 2);
    // An empty folder is still entered and searched; its first search finds nothing, so no
    // DosFindNext follows it.
    card.Folder("DCIM/102CANON");
    ASSERT_EQ(Run("disp"), 0);
    std::vector<std::string> scan;
    for (const std::string& line : camera->Lines()) {
        // The scan ends where the highlighted photo is opened. rfind with position 0 looks only at
        // the start of the line, which makes it a prefix test.
        if (line.rfind("DosOpen", 0) == 0) {
            break;
        }
        if (line.rfind("Dos", 0) == 0) {
            scan.push_back(line);
        }
    }
    // The search for folders runs to its end before the first folder is entered. The folders come
    // in order of name although 101CANON was written first.
    EXPECT_EQ(scan, (std::vector<std::string>{
                        "DosSetDrive 3",
                        "DosChangeDir \"d:\\DCIM\" -> 0",
                        "DosFindFirst \"???CANON\" 16 -> \"100CANON\"",
                        "DosFindNext -> \"101CANON\"",
                        "DosFindNext -> \"102CANON\"",
                        "DosFindNext -> none",
                        "DosChangeDir \"d:\\DCIM\\100CANON\" -> 0",
                        "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0002.JPG\"",
                        "DosFindNext -> none",
                        "DosChangeDir \"d:\\DCIM\\101CANON\" -> 0",
                        "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0004.JPG\"",
                        "DosFindNext -> none",
                        "DosChangeDir \"d:\\DCIM\\102CANON\" -> 0",
                        "DosFindFirst \"img_????.jpg\" 0 -> none",
                    }));
}

// Passes of adjacent exchanges over the whole list until one exchanges nothing: the order the
// list must end in, written the plain way.
std::vector<PhotoEntry> ExchangePasses(std::vector<PhotoEntry> list)
{
    // 5, 3, 1 becomes 3, 1, 5 after one pass and 1, 3, 5 after two; the third exchanges nothing
    // and ends the loop.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Written as j + 1 < size because size() - 1 would wrap round to a huge value for an empty
        // list.
        for (std::size_t j = 0; j + 1 < list.size(); ++j) {
            // Strictly less: equal numbers are never exchanged, which keeps them in scan order and
            // also lets the passes come to an end.
            if (list[j + 1].imageNumber < list[j].imageNumber) {
                std::swap(list[j], list[j + 1]);
                exchanged = true;
            }
        }
    }
    return list;
}

// Rising is already in order, Falling is fully reversed, and FallingFolders is made of ordered
// runs that stand in the wrong order among themselves.
enum class Layout { Random, Rising, Falling, FallingFolders };

struct SortCase {
    // Must fit both PhotoList and the 8-bit photoCount; the largest used is 250.
    int count;
    // Only Random draws from this range; the other layouts work their numbers out from the
    // position and the count.
    std::uint16_t largestNumber;  // image numbers 0..largestNumber
    Layout layout;
};

// Entries in scan order: folders 100.. taken in turn, each with its photos as `layout` says.
std::vector<PhotoEntry> ScanList(const SortCase& c, std::mt19937& random)
{
    std::vector<PhotoEntry> list;
    std::uniform_int_distribution<int> number(0, c.largestNumber);
    std::uniform_int_distribution<int> folderSize(1, 40);
    std::uint16_t folder = 100;
    int leftInFolder = folderSize(random);
    for (int i = 0; i < c.count; ++i) {
        // The test sees the value before the decrement. With a folder of 2, the first two entries
        // bring it to 0 and the third opens the next folder; that entry already takes a place
        // there, hence the - 1.
        if (leftInFolder-- == 0) {
            ++folder;
            leftInFolder = folderSize(random) - 1;
        }
        std::uint16_t imageNumber = 0;
        switch (c.layout) {
        case Layout::Random: imageNumber = static_cast<std::uint16_t>(number(random)); break;
        case Layout::Rising: imageNumber = static_cast<std::uint16_t>(i); break;
        case Layout::Falling: imageNumber = static_cast<std::uint16_t>(c.count - i); break;
        case Layout::FallingFolders:
            // 32 to a folder, the numbers rising in each and falling from folder to folder.
            folder = static_cast<std::uint16_t>(100 + i / 32);
            // With 250 entries the first folder gets 219 to 250 and the second 187 to 218. The
            // folder set just above replaces the one drawn at random.
            imageNumber = static_cast<std::uint16_t>(c.count - (i / 32 + 1) * 32 + i % 32 + 1);
            break;
        }
        list.push_back(PhotoEntry{folder, imageNumber});
    }
    return list;
}

TEST(SortPhotoList, GivesTheOrderOfAdjacentExchangePassesKeepingEqualNumbersInScanOrder)
{
    // The small ranges force many equal numbers, such as 17 photos over 0 to 3, to test that ties
    // keep their order; 65535 covers the whole 16-bit range. Counts 0 and 1 have no pair to
    // compare.
    const SortCase cases[] = {
        {0, 10, Layout::Random},        {1, 10, Layout::Random},
        {2, 0, Layout::Random},         {17, 3, Layout::Random},
        {31, 9999, Layout::Random},     {100, 9, Layout::Random},
        {250, 5, Layout::Random},       {250, 40, Layout::Random},
        {250, 250, Layout::Random},     {250, 9999, Layout::Random},
        {250, 65535, Layout::Random},   {250, 0, Layout::Rising},
        {250, 0, Layout::Falling},      {250, 0, Layout::FallingFolders},
        {100, 0, Layout::FallingFolders}, {33, 0, Layout::Falling},
    };
    // The fixed seed makes a failing round repeatable. The cases share one generator, so adding or
    // moving a case changes the lists of those after it.
    std::mt19937 random(20240611);
    for (const SortCase& c : cases) {
        // Only Random has image numbers that differ from round to round, so the other layouts run
        // once.
        for (int round = 0; round < (c.layout == Layout::Random ? 40 : 1); ++round) {
            const std::vector<PhotoEntry> scanned = ScanList(c, random);
            AppState state{};
            state.photoCount = static_cast<std::uint8_t>(scanned.size());
            std::copy(scanned.begin(), scanned.end(), state.PhotoList);
            // Entries beyond the count are no photos of this scan and stay as they are.
            for (std::size_t i = scanned.size(); i < MaxPhotoCount; ++i) {
                // No image number is lower than 0, so a sort that ran past photoCount would pull
                // these entries to the front. The index as folder shows which entry moved.
                state.PhotoList[i] = PhotoEntry{static_cast<std::uint16_t>(i), 0};
            }
            SortPhotoList(state);

            const std::vector<PhotoEntry> expected = ExchangePasses(scanned);
            // Goes through the whole array and not just the photos, so that a change beyond the
            // count fails too.
            for (std::size_t i = 0; i < MaxPhotoCount; ++i) {
                const PhotoEntry want = i < expected.size() ? expected[i]
                                                            : PhotoEntry{static_cast<std::uint16_t>(i), 0};
                // The folder is compared as well because it is what tells equal image numbers from
                // different folders apart.
                ASSERT_TRUE(state.PhotoList[i].folder == want.folder &&
                            state.PhotoList[i].imageNumber == want.imageNumber)
                    << c.count << " photos up to " << c.largestNumber << ", round " << round
                    << ": entry " << i << " is " << state.PhotoList[i].folder << "/"
                    << state.PhotoList[i].imageNumber << ", the exchanges give " << want.folder
                    << "/" << want.imageNumber;
            }
        }
    }
}

}  // namespace
