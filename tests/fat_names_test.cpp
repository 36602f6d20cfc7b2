// FAT's name, pattern and path rules on their own, without a card behind them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/card/fat_names.h"

namespace {

using ::testing::ElementsAreArray;

// The table fixes the strict 8.3 rule: one to eight characters, then optionally a dot and one to
// three more, all from the allowed set. IsFatName folds no case, so a lower-case host name fails
// here although FatForm would take it. "." and ".." fail as well, even though FatForm gives them
// forms of their own.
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
        // The quotes make the empty name visible in a failure message.
        EXPECT_EQ(sim::IsFatName(item.name), item.valid) << '"' << item.name << '"';
    }
}

// `count` host names made from `format` and the numbers from 1.
std::vector<std::string> Numbered(const char* format, int count)
{
    std::vector<std::string> names;
    // Counting from 1 lets a name's number agree with its tail while no tail is taken:
    // longer_name_0010.jpg gets ~10.
    for (int i = 1; i <= count; ++i) {
        char name[64];
        // The format must hold exactly one int conversion, since it is passed on unchecked. A name
        // of 64 characters or more would be cut by snprintf, and cut names could turn out equal.
        std::snprintf(name, sizeof name, format, i);
        names.emplace_back(name);
    }
    return names;
}

// The first list is taken by value, so the appending leaves the caller's list alone.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Tails are handed out in byte order of the host names, whatever order the list has: the abcdey
// names are passed in first, yet abcdex_10.txt gets ~10 and abcdey_10.txt has to take ~12. A name
// that fits 8.3 once in upper case keeps itself, without a tail, and blocks that alias for the
// long names.
TEST(FatNames, EachLongNameTakesTheLowestTailThatNoNameOfItsFolderHas)
{
    // Which long name gets which alias stays as it is: traces and the comparison with a real
    // DOS hold these names.
    struct Case {
        const char* what;
        std::vector<std::string> hostNames;
        std::vector<std::pair<std::string, std::string>> aliases;  // some host names and their FAT names
    };
    // In the first case ~2 is taken, so longname_02.txt moves on to ~3 and longname_08.txt to ~9.
    // The next tail has two digits, which cuts the name to LONGN, where ~10 is taken too, and
    // longname_09.txt ends at ~11. In the last case blanks, leading dots and all dots but the last
    // drop out: "a b.c" and "a.b.c" both become AB.C and take ~2 and ~3 behind "ab~1.c". "..." has
    // no alias listed, so only the checks on the whole result cover it.
    const Case cases[] = {
        {"short names that look like aliases keep their tails",
         Joined(Numbered("longname_%02d.txt", 12), {"LONGNA~2.TXT", "LONGN~10.TXT"}),
         {{"LONGNA~2.TXT", "LONGNA~2.TXT"}, {"LONGN~10.TXT", "LONGN~10.TXT"}, {"longname_01.txt", "LONGNA~1.TXT"},
          {"longname_02.txt", "LONGNA~3.TXT"}, {"longname_08.txt", "LONGNA~9.TXT"}, {"longname_09.txt", "LONGN~11.TXT"},
          {"longname_12.txt", "LONGN~14.TXT"}}},
        {"two names that differ in their sixth character share the tails from 10",
         Joined(Numbered("abcdey_%02d.txt", 10), Numbered("abcdex_%02d.txt", 11)),
         {{"abcdex_01.txt", "ABCDEX~1.TXT"}, {"abcdex_09.txt", "ABCDEX~9.TXT"}, {"abcdex_10.txt", "ABCDE~10.TXT"},
          {"abcdex_11.txt", "ABCDE~11.TXT"}, {"abcdey_09.txt", "ABCDEY~9.TXT"}, {"abcdey_10.txt", "ABCDE~12.TXT"}}},
        {"an extension numbers on its own",
         {"photo_c.text", "photo_b.jpeg", "photo_a.jpeg", "photo_d", "photo_e.j"},
         {{"photo_a.jpeg", "PHOTO_~1.JPE"}, {"photo_b.jpeg", "PHOTO_~2.JPE"}, {"photo_c.text", "PHOTO_~1.TEX"},
          {"photo_d", "PHOTO_D"}, {"photo_e.j", "PHOTO_E.J"}}},
        {"the name is cut shorter as the tail grows",
         Numbered("longer_name_%04d.jpg", 1001),
         {{"longer_name_0001.jpg", "LONGER~1.JPG"}, {"longer_name_0009.jpg", "LONGER~9.JPG"},
          {"longer_name_0010.jpg", "LONGE~10.JPG"}, {"longer_name_0099.jpg", "LONGE~99.JPG"},
          {"longer_name_0100.jpg", "LONG~100.JPG"}, {"longer_name_0999.jpg", "LONG~999.JPG"},
          {"longer_name_1000.jpg", "LON~1000.JPG"}, {"longer_name_1001.jpg", "LON~1001.JPG"}}},
        {"short names before the tail",
         {"a.b.c", "ab.c.d", "a b.c", "ab~1.c", "x..y", " .jpg", "..a", "ab.cdef", "..."},
         {{" .jpg", "JPG~1"}, {"..a", "A~1"}, {"a b.c", "AB~2.C"}, {"a.b.c", "AB~3.C"}, {"ab.c.d", "ABC~1.D"},
          {"ab.cdef", "AB~1.CDE"}, {"ab~1.c", "AB~1.C"}, {"x..y", "X~1.Y"}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const std::vector<std::pair<std::string, std::string>> names = sim::FatNamesOf(item.hostNames);
        std::map<std::string, std::string> byHostName(names.begin(), names.end());
        for (const auto& [hostName, fatName] : item.aliases) {
            // operator[] gives an empty string for a host name missing from the result, so a lost
            // name shows up as a mismatch.
            EXPECT_EQ(byHostName[hostName], fatName) << hostName;
        }
        // Every FAT name once, the host names in byte order.
        std::map<std::string, int> uses;
        for (const auto& named : names) {
            ++uses[named.second];
        }
        for (const auto& [fatName, count] : uses) {
            EXPECT_EQ(count, 1) << fatName;
        }
        // Pairs compare by host name first, and std::string compares bytes as unsigned values, so
        // upper case sorts before lower case.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

TEST(FatNames, NamesAndPatternsTakeTheElevenCharacterForm)
{
    struct Case {
        const char* text;
        const char* form;
    };
    // FatForm lays out the text without judging it: the dot goes, letters turn upper case, each
    // field is padded with blanks or cut. "*" fills the rest of its own field only, so "*" leaves
    // the extension blank and "*.*" does not.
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
    // A blank in the pattern is an ordinary character that matches just a blank. That is why
    // "README" without an extension does not find README.TXT.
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
    // Names come out as written: case is kept, "." and ".." are not resolved, and a doubled or
    // trailing separator leaves an empty name. A root alone gives no names, and a path without a
    // drive letter counts as on the drive.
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
        // Drive 3 is the one that accepts "d:" and refuses "a:" and "c:", as when A counts as 0.
        const bool onTheDrive = sim::SplitDosPath(item.text, 3, &path);
        EXPECT_EQ(onTheDrive, item.onTheDrive) << item.text;
        // For another drive only the refusal is checked; the remaining columns of those rows are
        // not compared.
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
        // 64 bits signed, because the table goes below zero and past 32 bits with 4354819200.
        std::int64_t seconds;
        std::uint16_t time;
        std::uint16_t date;
    };
    constexpr std::uint16_t FirstDay = 0 << 9 | 1 << 5 | 1;
    // 22:13:20 packs to 45056 + 416 + 10 = 45482. Before 1980 the time of day is dropped too: -1
    // is 23:59:59, yet time 0 is expected. Past 2107 the expected date is 1 January 2107, not the
    // last day of that year.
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
        // No row expects 0xFFFF, so an output left unwritten fails.
        std::uint16_t time = 0xFFFF;
        std::uint16_t date = 0xFFFF;
        sim::DosTimeOf(item.seconds, &time, &date);
        EXPECT_EQ(time, item.time) << item.seconds;
        EXPECT_EQ(date, item.date) << item.seconds;
    }
}

}  // namespace
