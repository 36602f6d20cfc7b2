/*
 * Checks where printed text is drawn and how the cursor moves after it, by comparing the host
 * calls recorded in a harness's trace with expected lines. The fixture starts the harness before a
 * test body runs; the body then sets a text cell, prints, and reads the trace and the shared
 * textCursor. Expected positions rest on a cell 22 wide and 48 high. The recoding table needs no
 * harness and calls the converter directly.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/cp866.h"
#include "host/text.h"
#include "testkit/harness.h"

namespace {

class Text : public ::testing::Test {
protected:
    void SetUp() override { camera.StartUp(); }
    test::Harness camera;
};

TEST_F(Text, TenNewlinesFillTheRowsAndThenStayOnTheLast)
{
    SetTextCell(0, 0);
    for (int i = 0; i < 12; ++i) {
        ScreenPrint(0, 14, 0, "%d\n", i);
    }
    const auto lines = camera.LinesStartingWith("HostDrawText");
    ASSERT_EQ(lines.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        // Ten newlines carry the cursor from y 0 to 48 * 10 = 480. The prints of 10 and 11 both
        // land there, because the cursor goes no lower.
        const int y = i < 10 ? 48 * i : 480;
        EXPECT_EQ(lines[static_cast<std::size_t>(i)],
                  "HostDrawText 0 " + std::to_string(y) + " 0 14 \"" + std::to_string(i) + "\"");
    }
    EXPECT_EQ(textCursor.x, 0);
    EXPECT_EQ(textCursor.y, 480);
}

TEST_F(Text, CursorMovesByTheTextDrawnOrToTheNextRow)
{
    struct CursorCase {
        const char* format;
        const char* argument;
        const char* drawn;
        std::uint16_t x;
        std::uint16_t y;
    };
    // From cell (2, 3): x 44, y 144.
    const CursorCase cases[] = {
        {"abc", nullptr, "abc", 44 + 66, 144},
        {"%s", "ab\n", "ab", 44 + 44, 144},  // the newline comes from the argument, not the format
        {"", nullptr, "", 44, 144},
        {"%s", "", "", 44, 144},
        {"\n", nullptr, "", 0, 192},
        {"x\n\n", nullptr, "x\\x0A", 0, 192},  // only the last newline is dropped
    };
    for (const CursorCase& c : cases) {
        camera.ClearTrace();
        SetTextCell(2, 3);
        if (c.argument != nullptr) {
            ScreenPrint(0, 15, 0, c.format, c.argument);
        } else {
            ScreenPrint(0, 15, 0, c.format);
        }
        SCOPED_TRACE(std::string("format ") + c.format);
        EXPECT_EQ(camera.Lines(),
                  std::vector<std::string>{std::string("HostDrawText 44 144 0 15 \"") + c.drawn + "\""});
        // A newline that ends the format sends x to 0 and y down by 48. One that comes from the
        // argument is also left undrawn, but the cursor then moves right by the two letters, 2 *
        // 22 = 44.
        EXPECT_EQ(textCursor.x, c.x);
        EXPECT_EQ(textCursor.y, c.y);
    }
}

TEST_F(Text, RefreshFollowsOnlyAPrintThatAsksForIt)
{
    SetTextCell(0, 0);
    ScreenPrint(0, 14, 0, "a");
    ScreenPrint(1, 14, 0, "b");
    ScreenPrint(0x80, 14, 0, "c");  // any flag that is not 0 asks
    EXPECT_EQ(camera.Lines(), (std::vector<std::string>{"HostDrawText 0 0 0 14 \"a\"",
                                                        "HostDrawText 22 0 0 14 \"b\"", "HostRefresh 0",
                                                        "HostDrawText 44 0 0 14 \"c\"", "HostRefresh 0"}));
}

TEST_F(Text, LongTextIsCutToTheBuffer)
{
    const std::string longText(200, 'x');
    SetTextCell(0, 0);
    ScreenPrint(0, 14, 0, "%s", longText.c_str());
    ASSERT_EQ(camera.Lines().size(), 1u);
    EXPECT_EQ(camera.Lines()[0], "HostDrawText 0 0 0 14 \"" + std::string(PrintBufferSize - 1, 'x') + "\"");
    // The cursor moves by the characters kept, not by the 200 passed in; one byte of the buffer
    // goes to the terminator.
    EXPECT_EQ(textCursor.x, 22 * (PrintBufferSize - 1));
}

TEST(Recoding, MovesOnlyTheCp866LettersThatDifferFromIso88595)
{
    struct RecodeCase {
        unsigned char in;
        unsigned char out;
    };
    // Codes 0x80 to 0xAF move up by 0x30, so 0xAF becomes 0xDF. Both ends of that range are tried,
    // and so are its neighbours 0x7F and 0xB0, which must stay.
    const RecodeCase cases[] = {{0x80, 0xB0}, {0xAF, 0xDF}, {0x9F, 0xCF}, {0xA0, 0xD0}, {0x7F, 0x7F},
                                {0xB0, 0xB0}, {0xE0, 0xE0}, {0xEF, 0xEF}, {0xF0, 0xF0}, {0xF1, 0xF1},
                                {'A', 'A'}};
    for (const RecodeCase& c : cases) {
        char text[2] = {static_cast<char>(c.in), '\0'};
        RecodeCp866ToIso88595(text);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c.out) << std::hex << int(c.in);
    }
}

TEST_F(Text, RecodedPrintShowsTheCyrillicAndMovesLikeAPlainOne)
{
    // Code page 866 keeps its Ё at 0xF0, where ISO 8859-5 has the numero sign; ё is shared.
    constexpr auto word = Cp866("Ёж ёлка Яр\n");
    // Ten characters and the newline at one byte each; in UTF-8 the Cyrillic letters would take
    // two.
    EXPECT_EQ(std::strlen(word.c_str()), 11u);
    SetTextCell(1, 1);
    ScreenPrintRecoded(0, 14, 0, word.c_str());
    EXPECT_EQ(camera.Lines(), std::vector<std::string>{"HostDrawText 22 48 0 14 \"№ж ёлка Яр\""});
    EXPECT_EQ(textCursor.y, 96);
}

}  // namespace
