// The README's tables against the code they describe: the camera models against the program's
// profile table (app/camera_profile.cpp), the keys against the keyboard's table
// (firmware/keyboard.h). A model or a key added to one and not the other fails here. And the
// limits that the README and docs/ name in their prose against the constants they describe, and
// the README's session against what the session's own replay gives: the file, its link, its
// contact sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "app/camera_profile.h"
#include "exif/exif_reader.h"
#include "firmware/keyboard.h"
#include "firmware/settings.h"
#include "platform/buttons.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "sim/card/card.h"
#include "sim/runner/contact_sheet.h"
#include "sim/runner/png_writer.h"
#include "sim/runner/session.h"
#include "testkit/harness.h"
#include "testkit/run_command.h"

namespace {

std::string ReadPage(const std::string& page)
{
    std::ifstream file(std::string(LUMIVARD_SOURCE_DIR) + "/" + page);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
        parts.push_back(Trim(text.substr(start, at - start)));
    }
    parts.push_back(Trim(text.substr(start)));
    return parts;
}

// The rows of the table whose header starts with `header`, each as its cells, the separator
// row left out.
std::vector<std::vector<std::string>> TableRows(const std::string& readme, const std::string& header)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(readme);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inTable) {
            inTable = line.rfind(header, 0) == 0;
            continue;
        }
        if (line.empty() || line[0] != '|') {
            break;
        }
        if (line.rfind("|---", 0) == 0) {
            continue;
        }
        std::vector<std::string> cells = Split(line.substr(1, line.size() - 2), "|");
        rows.push_back(cells);
    }
    return rows;
}

// "6.3 µm" from a profile's circle of confusion in 0.1 µm.
std::string CircleText(std::uint16_t cocUnits)
{
    return std::to_string(cocUnits / 10) + "." + std::to_string(cocUnits % 10) + " \u00B5m";
}

TEST(ReadmeModels, NameEveryModelOfTheProfileTableWithItsProfile)
{
    const auto rows = TableRows(ReadPage("README.md"), "| model code |");
    ASSERT_FALSE(rows.empty()) << "no table of models in README.md";
    std::set<std::uint16_t> named;
    bool otherCodes = false;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u) << row[0];
        SCOPED_TRACE(row[0]);
        if (row[0] == "any other code") {
            otherCodes = true;
            // The first code above the table's that the table does not know plays the demo.
            std::uint16_t unknown = 0;
            while (ProfileForModel(unknown).demoMode == 0) {
                ++unknown;
            }
            const CameraProfile demo = ProfileForModel(unknown);
            EXPECT_EQ(row[2], CircleText(demo.cocUnits) + ", and \"DEMO\" on the screens");
            EXPECT_EQ(row[3], demo.restrictedApertures != 0 ? "restricted" : "all");
            continue;
        }
        std::vector<std::uint16_t> codes;
        for (const std::string& code : Split(row[0], ",")) {
            codes.push_back(static_cast<std::uint16_t>(std::stoul(code, nullptr, 16)));
        }
        const std::string decimal = codes.size() == 1 ? std::to_string(codes.front())
                                                      : std::to_string(codes.front()) + "\u2013" + std::to_string(codes.back());
        EXPECT_EQ(row[1], decimal);
        for (std::size_t i = 1; i < codes.size(); ++i) {
            EXPECT_EQ(codes[i], codes[i - 1] + 1) << "a range of codes is written as one";
        }
        for (const std::uint16_t code : codes) {
            const CameraProfile profile = ProfileForModel(code);
            EXPECT_EQ(profile.demoMode, 0) << std::hex << code << " is no model of the table";
            EXPECT_EQ(row[2], CircleText(profile.cocUnits)) << std::hex << code;
            EXPECT_EQ(row[3], profile.restrictedApertures != 0 ? "restricted" : "all") << std::hex << code;
            EXPECT_TRUE(named.insert(code).second) << std::hex << code << " is named twice";
        }
    }
    EXPECT_TRUE(otherCodes) << "the table says nothing of the codes the program does not know";
    std::set<std::uint16_t> known;
    for (std::uint16_t i = 0; i < KnownModelCount(); ++i) {
        known.insert(KnownModelCode(i));
    }
    EXPECT_EQ(named, known);
}

TEST(ReadmeModels, GiveTheDefaultModel)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X unless given", static_cast<unsigned>(DefaultModelCode));
    EXPECT_NE(ReadPage("README.md").find(text), std::string::npos) << text;
}

// The README's arrows by the keyboard table's names.
const std::map<std::string, std::string> Arrows = {
    {"\u2190", "Left"}, {"\u2192", "Right"}, {"\u2191", "Up"}, {"\u2193", "Down"}};

std::uint32_t ButtonBit(const std::string& name)
{
    for (const ButtonName& button : ButtonNames) {
        if (name == button.name) {
            return button.bit;
        }
    }
    ADD_FAILURE() << "no button '" << name << "'";
    return 0;
}

TEST(ReadmeKeys, PlayTheButtonsAsTheKeyboardTableDoes)
{
    const auto rows = TableRows(ReadPage("README.md"), "| Camera | Keyboard |");
    ASSERT_FALSE(rows.empty()) << "no table of keys in README.md";
    std::set<std::string> shown;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 3u);
        SCOPED_TRACE(row[1]);
        // The buttons the row's keys play: "[disp]", "left, right"; none for the language key.
        std::set<std::uint32_t> buttons;
        if (!row[0].empty()) {
            for (std::string name : Split(row[0], ",")) {
                if (name.front() == '[') {
                    name = name.substr(1, name.size() - 2);
                }
                buttons.insert(ButtonBit(name));
            }
        }
        // "M, Escape, closing the window", "← →", "F12 (window)": the keys of the keyboard's
        // table; the window's own (closing it, F12) are the window's, not the table's.
        std::set<std::uint32_t> played;
        for (const std::string& item : Split(row[1], ",")) {
            for (std::string key : Split(item, " ")) {
                if (Arrows.count(key) != 0) {
                    key = Arrows.at(key);
                }
                const firmware::KeyboardKey* tableKey = firmware::FindKeyboardKey(key.c_str());
                if (tableKey == nullptr) {
                    continue;
                }
                shown.insert(key);
                if (firmware::SwitchesLanguage(*tableKey)) {
                    EXPECT_TRUE(buttons.empty()) << key << " switches the language, no button";
                    EXPECT_NE(row[2].find("language"), std::string::npos) << key;
                } else {
                    played.insert(tableKey->eventBits);
                }
            }
        }
        EXPECT_EQ(played, buttons) << "the row's keys play other buttons than it names";
    }
    for (const firmware::KeyboardKey& key : firmware::KeyboardKeys) {
        EXPECT_EQ(shown.count(key.name), 1u) << key.name << " is in no row of the README's keys";
    }
}

// 65278 as "65,278", as the pages write a number of five digits or more.
std::string Grouped(std::uint32_t value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; digits.size() > 4 && at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

// The limits and sizes the pages name in their prose are the code's: a page that says another
// number than the constant it describes fails here. (The figures that are measured, not
// constants, are written into the pages by the commands that measure them: docs/setup.md.)
TEST(PagesNumbers, AreTheCodesOwn)
{
    const std::string folders = "the first " + std::to_string(MaxFolderCount) + " photo folders it finds";
    const std::string photos = "the first " + std::to_string(MaxPhotoCount) + " photos it finds";
    const std::string program = "1 to " + Grouped(DosLongestComProgram) + " bytes";
    // "F/2.8 at step 0, then F/3.2, 3.2, ...": the smallest F-number of each zoom step of a
    // model with restricted apertures.
    const auto fNumber = [](std::uint8_t index) {
        return std::to_string(ApertureTable[index] / 10) + "." + std::to_string(ApertureTable[index] % 10);
    };
    std::string smallest = "F/" + fNumber(MinApertureByZoom[0]) + " at step 0, then F/";
    for (std::uint8_t step = 1; step < ZoomStepCount; ++step) {
        smallest += (step == 1 ? "" : ", ") + fNumber(MinApertureByZoom[step]);
    }
    const char* const words[] = {"zero", "one", "two", "three", "four", "five", "six",
                                 "seven", "eight", "nine", "ten", "eleven", "twelve"};
    const std::string steps = std::string("one of ") + words[ZoomStepCount] + " zoom steps, one of " +
                              words[ApertureCount] + " apertures";
    const struct {
        const char* page;
        std::string says;
    } numbers[] = {
        {"README.md", steps},
        {"README.md", smallest},
        {"README.md", folders},
        {"README.md", photos},
        {"docs/card.md", folders},
        {"docs/card.md", photos},
        {"docs/web.md", photos},
        {"docs/card.md", "at most " + std::to_string(sim::Card::MaxOpenFiles) + " at once, handles from " +
                             std::to_string(sim::Card::FirstHandle)},
        {"docs/bad-input.md", "at most " + std::to_string(ExifReadsPerPhoto) + " reads (`ExifReadsPerPhoto`"},
        {"docs/bad-input.md", "a regular file of " + program},
        {"docs/runner.md", "a regular file of " + program},
        {"docs/dos.md", "a file of " + program},
        {"docs/realmode.md", "first fit in a " + std::to_string(HeapCapacity / 1024) + " KiB arena"},
        {"docs/realmode.md", "add up to at most " + std::to_string(HeapCapacity / 1024) + " KiB"},
    };
    for (const auto& number : numbers) {
        // A sentence may break across lines, indented.
        std::string text;
        for (const char c : ReadPage(number.page)) {
            const bool blank = c == ' ' || c == '\n';
            if (!blank || text.empty() || text.back() != ' ') {
                text += blank ? ' ' : c;
            }
        }
        EXPECT_NE(text.find(number.says), std::string::npos) << number.page << " does not say '" << number.says << "'";
    }
}

// The block that scripts/session-example.sh writes: the session as docs/sessions/walk.session
// holds it, its link as the session's writer makes it, and its contact sheet as the session's
// replay on the sample card draws it.
TEST(ReadmeSession, IsTheSessionFileItsLinkAndItsContactSheet)
{
    const std::string readme = ReadPage("README.md");
    const std::size_t start = readme.find("<!-- session: ");
    const std::size_t end = readme.find("<!-- end of session -->");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string block = readme.substr(start, end - start);
    const std::string file = test::ReadText(std::string(LUMIVARD_SOURCE_DIR) + "/docs/sessions/walk.session");
    const std::size_t code = block.find("```\n") + 4;
    EXPECT_EQ(block.substr(code, block.find("```", code) - code), file);
    sim::Session session;
    std::string error;
    ASSERT_TRUE(sim::ParseSession(file, &session, &error)) << error;
    const std::string link = "http://127.0.0.1:8000/#" + sim::SessionLink(session);
    EXPECT_NE(block.find("[`" + link + "`](" + link + ")"), std::string::npos) << link;

    const std::string sheetPath = "docs/sessions/walk-sheet.png";
    EXPECT_NE(block.find("](" + sheetPath + ")"), std::string::npos);
    test::Harness harness(sim::FirmwareSettings{session.modelCode, session.language}, LUMIVARD_SAMPLE_CARD_DIR);
    sim::ContactSheet sheet(test::TestGlyphs());
    harness.firmware().OnPresent([&](const sim::Frame& frame) { sheet.Add(frame); });
    ASSERT_EQ(harness.RunProgram(sim::FormatKeyScript(session.keys)), 0);
    unsigned width = 0;
    unsigned height = 0;
    std::vector<sim::Rgb> pixels;
    ASSERT_TRUE(sim::ReadPicturePng(std::string(LUMIVARD_SOURCE_DIR) + "/" + sheetPath, &width, &height, &pixels,
                                    &error))
        << error;
    EXPECT_EQ(width, sheet.Width());
    EXPECT_EQ(height, sheet.Height());
    EXPECT_TRUE(pixels == sheet.Pixels()) << "docs/sessions/walk-sheet.png is not the session's contact sheet: "
                                             "run bash scripts/session-example.sh";
}

}  // namespace
