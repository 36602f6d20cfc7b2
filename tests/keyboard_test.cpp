// The keyboard's table (firmware/keyboard.h): what every front end that plays the camera's
// buttons with keys looks its keys up in, and the one line of them that their help shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "firmware/keyboard.h"
#include "platform/language.h"

namespace {

TEST(KeyboardTable, FindsAKeyByItsExactName)
{
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"Up", true}, {"Escape", true}, {"L", true}, {"D", true},
        // The front ends hand the table's own spelling: a lower-case letter, a name cut short or
        // running on, or the browser's "ArrowUp" is none of its keys.
        {"d", false}, {"Esc", false}, {"Upper", false}, {"ArrowUp", false}, {"", false}, {"F12", false},
    };
    for (const auto& c : cases) {
        const firmware::KeyboardKey* key = firmware::FindKeyboardKey(c.name);
        EXPECT_EQ(key != nullptr, c.found) << c.name;
        if (key != nullptr) {
            EXPECT_STREQ(key->name, c.name);
        }
    }
}

TEST(KeyboardTable, NamesEachKeyOnceAndPressesAButtonWithEveryKeyButTheLanguageKey)
{
    std::set<std::string> names;
    int languageKeys = 0;
    for (const firmware::KeyboardKey& key : firmware::KeyboardKeys) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        languageKeys += firmware::SwitchesLanguage(key) ? 1 : 0;
        // One button a key: a key that pressed two at once would be a chord of the camera's.
        EXPECT_EQ(key.eventBits & (key.eventBits - 1), 0u) << key.name;
    }
    EXPECT_EQ(languageKeys, 1);
}

TEST(KeyboardTable, TheLanguageKeySwitchesBetweenEnglishAndRussian)
{
    const struct {
        std::uint16_t from;
        std::uint16_t to;
    } cases[] = {
        {EnglishLanguageCode, RussianLanguageCode},
        {RussianLanguageCode, EnglishLanguageCode},
        // Any other language, and a Russian code with a high byte, as the firmware may report one.
        {5, RussianLanguageCode},
        {0x0100 | RussianLanguageCode, EnglishLanguageCode},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firmware::SwitchedLanguage(c.from), c.to) << c.from;
    }
}

TEST(KeyboardSummary, NamesTheKeysThatDoOneThingTogether)
{
    char summary[128];
    const std::size_t length = firmware::DescribeKeyboard(summary, sizeof summary);
    EXPECT_EQ(std::string(summary), "arrows, D [disp], S [set], M or Esc [menu], L switches the language");
    EXPECT_EQ(length, std::string(summary).size());
    // Cut to the room the caller has, and still ended; the whole length is told.
    char cut[8];
    EXPECT_EQ(firmware::DescribeKeyboard(cut, sizeof cut), length);
    EXPECT_EQ(std::string(cut), "arrows,");
}

}  // namespace
