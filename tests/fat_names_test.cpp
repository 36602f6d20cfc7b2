// FAT's name, pattern and path rules on their own, without a card behind them.

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/card/fat_names.h"

namespace {

using ::testing::ElementsAreArray;

TEST(FatNames, EightDotThreeNamesAreThoseThatFit)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", true},
        {"A", true},
        {"12345678", true},
        {"12345678.123", true},
        {"~$A-B_C.{}!", true},
        {"!#$%&'()", true},
        {"@^_`{}~", true},
        {"", false},
        {".JPG", false},          // no name before the dot
        {"README.", false},       // a dot with no extension
        {"123456789", false},     // a name field of nine
        {"A.1234", false},        // an extension of four
        {"A.B.C", false},
        {"img_0001.jpg", false},  // FAT names are upper case
        {"WITH SPACE", false},
        {"PLUS+", false},
        {"SEMI;", false},
        {"EQ=", false},
        {"COMMA,", false},
        {"BRACKET[", false},
        {"STAR*", false},
        {"ASK?", false},
        {"\xC4RGER", false},
        {".", false},
        {"..", false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sim::IsFatName(item.name), item.valid) << '"' << item.name << '"';
    }
}

TEST(FatNames, NamesAndPatternsTakeTheElevenCharacterForm)
{
    struct Case {
        const char* text;
        const char* form;
    };
    const Case cases[] = {
        {"IMG_0003.JPG", "IMG_0003JPG"},
        {"img_0003.jpg", "IMG_0003JPG"},
        {"README", "README     "},
        {"A.B", "A       B  "},
        {".", ".          "},
        {"..", "..         "},
        {"???CANON", "???CANON   "},
        {"img_????.jpg", "IMG_????JPG"},
        {"*", "????????   "},
        {"*.", "????????   "},
        {"*.*", "???????????"},
        {"R*E.TXT", "R???????TXT"},     // what follows "*" in its field is dropped
        {"*.T*", "????????T??"},
        {"READMEXY1.TXT", "READMEXYTXT"},  // cut to the field's width
        {"A.TEXT", "A       TEX"},
        {"", "           "},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sim::FatForm(item.text), item.form) << '"' << item.text << '"';
    }
}

TEST(FatNames, QuestionMarksInAFormTakeAnyCharacterAndTheBlanks)
{
    // Forms as FatForm makes them: name field of 8, extension of 3.
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"IMG_????JPG", "IMG_0003JPG", true},
        {"IMG_????JPG", "IMG_12  JPG", true},
        {"IMG_????JPG", "IMG_    JPG", true},
        {"IMG_????JPG", "IMGX0003JPG", false},
        {"IMG_????JPG", "IMG_0003JP ", false},
        {"????????T??", "A       T  ", true},
        {"????????T??", "A       DOC", false},
        {"???????????", "..         ", true},
        {".          ", ".          ", true},
        {".          ", "..         ", false},
        {"README     ", "README  TXT", false},
        {"README     ", "README     ", true},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sim::FatFormMatches(item.pattern, item.name), item.matches)
            << '"' << item.pattern << "\" against \"" << item.name << '"';
    }
}

TEST(FatNames, DosPathsComeApartIntoTheirNames)
{
    struct Case {
        const char* text;
        bool onTheDrive;
        bool absolute;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"d:\\DCIM\\100CANON\\img_0001.jpg", true, true, {"DCIM", "100CANON", "img_0001.jpg"}},
        {"D:\\DCIM", true, true, {"DCIM"}},
        {"\\DCIM", true, true, {"DCIM"}},
        {"d:/dcim/./100canon/", true, true, {"dcim", ".", "100canon", ""}},
        {"d:\\DCIM\\\\100CANON", true, true, {"DCIM", "", "100CANON"}},
        {"100CANON", true, false, {"100CANON"}},
        {"..\\101canon", true, false, {"..", "101canon"}},
        {"d:..", true, false, {".."}},
        {"d:", true, false, {}},
        {"d:\\", true, true, {}},
        {"\\", true, true, {}},
        {"", true, false, {}},
        {"c:\\DCIM", false, false, {}},
        {"a:*.*", false, false, {}},
        {"x", true, false, {"x"}},
    };
    for (const Case& item : cases) {
        sim::DosPath path;
        const bool onTheDrive = sim::SplitDosPath(item.text, 3, &path);
        EXPECT_EQ(onTheDrive, item.onTheDrive) << item.text;
        if (onTheDrive) {
            EXPECT_EQ(path.absolute, item.absolute) << item.text;
            EXPECT_THAT(path.names, ElementsAreArray(item.names)) << item.text;
        }
    }
}

TEST(FatNames, DosTimesHoldTwoSecondStepsFrom1980To2107)
{
    // time: hours << 11 | minutes << 5 | seconds / 2; date: (year - 1980) << 9 | month << 5 | day.
    struct Case {
        std::int64_t seconds;
        std::uint16_t time;
        std::uint16_t date;
    };
    constexpr std::uint16_t FirstDay = 0 << 9 | 1 << 5 | 1;
    const Case cases[] = {
        {315532800, 0, FirstDay},                              // 1980-01-01 00:00:00
        {315532801, 0, FirstDay},                              // odd seconds go down
        {315532803, 1, FirstDay},
        {1700000000, 22 << 11 | 13 << 5 | 20 / 2, 43 << 9 | 11 << 5 | 14},  // 2023-11-14 22:13:20
        {951825599, 11 << 11 | 59 << 5 | 59 / 2, 20 << 9 | 2 << 5 | 29},   // 2000-02-29 11:59:59
        {0, 0, FirstDay},                                      // before 1980
        {-1, 0, FirstDay},
        {4354819200, 0, 127 << 9 | 1 << 5 | 1},                // 2108-01-01: held at 2107
    };
    for (const Case& item : cases) {
        std::uint16_t time = 0xFFFF;
        std::uint16_t date = 0xFFFF;
        sim::DosTimeOf(item.seconds, &time, &date);
        EXPECT_EQ(time, item.time) << item.seconds;
        EXPECT_EQ(date, item.date) << item.seconds;
    }
}

}  // namespace
