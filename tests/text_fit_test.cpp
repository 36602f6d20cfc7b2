// Every text of every screen shows whole: a line too long for the display is condensed by the
// firmware to end at its right edge, each character in its own share of the block's width.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "app/help.h"
#include "firmware/glyph_text.h"
#include "firmware/iso8859_5.h"
#include "firmware/palette_decode.h"
#include "sim/camera/trace.h"
#include "testkit/display_probe.h"
#include "testkit/harness.h"
#include "testkit/temp_folder.h"

namespace {

struct DrawnText {
    long x, y;
    unsigned foreground;
    std::vector<std::string> characters;  // one string per byte of the text, as the trace quotes it
    std::vector<unsigned char> bytes;     // the bytes the program drew
};

// The byte that the trace's quoting of one character stands for.
unsigned char ByteOf(const std::string& quoted)
{
    if (quoted.size() == 4 && quoted[0] == '\\' && quoted[1] == 'x') {
        return static_cast<unsigned char>(std::stoul(quoted.substr(2), nullptr, 16));
    }
    if (quoted.size() == 2 && quoted[0] == '\\') {
        return static_cast<unsigned char>(quoted[1]);
    }
    for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
        if (sim::Utf8(firmware::Iso88595ToUnicode(static_cast<unsigned char>(byte))) == quoted) {
            return static_cast<unsigned char>(byte);
        }
    }
    ADD_FAILURE() << "no byte is quoted as '" << quoted << "'";
    return 0;
}

// The text blocks of a trace: "HostDrawText X Y BG FG "..."", with the text's escapes undone.
std::vector<DrawnText> DrawnTexts(const std::vector<std::string>& lines)
{
    std::vector<DrawnText> texts;
    for (const std::string& line : lines) {
        if (line.rfind("HostDrawText ", 0) != 0) {
            continue;
        }
        DrawnText text{};
        unsigned background = 0;
        int consumed = 0;
        std::sscanf(line.c_str(), "HostDrawText %ld %ld %u %u %n", &text.x, &text.y, &background,
                    &text.foreground, &consumed);
        const std::string quoted = line.substr(static_cast<std::size_t>(consumed));
        for (std::size_t i = 1; i + 1 < quoted.size();) {
            std::size_t size = 1;
            if (quoted[i] == '\\') {
                size = quoted[i + 1] == 'x' ? 4 : 2;
            } else if ((static_cast<unsigned char>(quoted[i]) & 0xE0) == 0xC0) {
                size = 2;
            } else if ((static_cast<unsigned char>(quoted[i]) & 0xF0) == 0xE0) {
                size = 3;
            }
            text.characters.push_back(quoted.substr(i, size));
            text.bytes.push_back(ByteOf(text.characters.back()));
            i += size;
        }
        texts.push_back(text);
    }
    return texts;
}

struct Screen {
    const char* name;
    std::uint16_t language;
    void (*draw)(AppState&);
    bool withPhoto;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

class EveryTextShows : public ::testing::TestWithParam<Screen> {};

TEST_P(EveryTextShows, EachCharacterShowsInItsShareOfTheBlock)
{
    const Screen& screen = GetParam();
    const test::TempFolder card("lumivard-fit-card");
    if (screen.withPhoto) {
        card.Write("DCIM/100CANON/IMG_0001.JPG", std::string("not a photo the camera wrote"));
    }
    sim::FirmwareSettings settings;
    settings.language = screen.language;
    test::Harness camera(settings, card.Path());
    camera.StartUp();
    appState.rescanPending = 1;
    screen.draw(appState);
    const sim::Frame& frame = camera.firmware().Presented();

    const auto& palette = test::ProgramPalette;
    bool condensedOne = false;
    for (const DrawnText& text : DrawnTexts(camera.Lines())) {
        const auto length = static_cast<long>(text.characters.size());
        const long full = length * TextCellWidth;
        const long width = std::min(full, DisplayWidth - text.x);
        condensedOne = condensedOne || width < full;
        const sim::Rgb ink = sim::PaletteRgb(palette[text.foreground]);
        // Character i takes the display columns whose place in the block is i / length to
        // (i + 1) / length of its width: a blank shows no ink there, any other character some,
        // and only in rows where its own glyph has ink (a block cut off at the edge instead
        // shows its neighbours' ink there).
        for (long i = 0; i < length; ++i) {
            const long begin = text.x + (i * width + length - 1) / length;
            const long end = text.x + ((i + 1) * width + length - 1) / length;
            const unsigned char byte = text.bytes[static_cast<std::size_t>(i)];
            long inkPixels = 0;
            long inkOutsideTheGlyphsRows = 0;
            for (long y = text.y; y < text.y + TextCellHeight; ++y) {
                const bool glyphRowHasInk =
                    firmware::GlyphRowBits(firmware::BuiltInGlyphs, byte, static_cast<int>(y - text.y)) != 0;
                for (long x = begin; x < end; ++x) {
                    const bool inked = frame.At(static_cast<int>(x), static_cast<int>(y)) == ink;
                    inkPixels += inked ? 1 : 0;
                    inkOutsideTheGlyphsRows += inked && !glyphRowHasInk ? 1 : 0;
                }
            }
            const std::string& character = text.characters[static_cast<std::size_t>(i)];
            EXPECT_EQ(inkPixels > 0, character != " ")
                << "character " << i << " '" << character << "' of the text at " << text.x << "," << text.y;
            EXPECT_EQ(inkOutsideTheGlyphsRows, 0)
                << "character " << i << " '" << character << "' of the text at " << text.x << "," << text.y;
        }
    }
    EXPECT_TRUE(condensedOne) << "no text of this screen is too long for the display";
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryTextShows,
                         ::testing::Values(Screen{"Help", 0, DrawHelp, false},
                                           Screen{"HelpInRussian", 11, DrawHelp, false},
                                           Screen{"Calculator", 0, DrawCalculator, false},
                                           Screen{"CalculatorInRussian", 11, DrawCalculator, false},
                                           Screen{"Browser", 0, DrawBrowser, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
