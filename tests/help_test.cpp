#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/help.h"
#include "host/text.h"
#include "testkit/harness.h"

namespace {

TEST(HelpTexts, LinesHaveTheirByteCountsInTheProgram)
{
    const std::size_t english[] = {31, 20, 21, 21, 26, 11, 38, 35, 23, 24};
    const std::size_t russian[] = {29, 36, 36, 34, 19, 32, 35, 36, 31, 37};
    for (std::uint8_t i = 0; i < HelpLineCount; ++i) {
        EXPECT_EQ(std::strlen(EnglishHelpLines[i]), english[i]) << "English line " << i + 1;
        EXPECT_EQ(std::strlen(RussianHelpLines[i]), russian[i]) << "Russian line " << i + 1;
    }
}

std::vector<std::string> HelpPrints(const test::Harness& camera)
{
    std::vector<std::string> prints;
    for (const std::string& line : camera.Lines()) {
        if (line.rfind("HostDrawText", 0) == 0 || line == "HostRefresh 0" || line.rfind("HostGetLanguage", 0) == 0) {
            prints.push_back(line);
        }
    }
    return prints;
}

TEST(HelpScreen, EnglishLinesOneRowEachRefreshedOnceAfterTheLast)
{
    test::Harness camera;
    camera.StartUp();
    DrawHelp(appState);
    EXPECT_EQ(HelpPrints(camera), (std::vector<std::string>{
                                      "HostGetLanguage -> 0",
                                      "HostDrawText 0 0 0 14 \"****** Lumivard - HELP  ******\"",
                                      "HostDrawText 0 48 0 14 \" p2 - far DOF limit\"",
                                      "HostDrawText 0 96 0 14 \" p1 - near DOF limit\"",
                                      "HostDrawText 0 144 0 14 \" p  - Depth of Field\"",
                                      "HostDrawText 0 192 0 14 \" H  - Hyperfocal Distance\"",
                                      "HostDrawText 0 240 0 14 \"  Diagram:\"",
                                      "HostDrawText 0 288 0 14 \" dark green -DOF; light green - zone \"",
                                      "HostDrawText 0 336 0 14 \" with the doubly lower resolution;\"",
                                      "HostDrawText 0 384 0 14 \" blue - viewing angle;\"",
                                      "HostDrawText 0 432 0 14 \" red - object distance.\"",
                                      "HostRefresh 0",
                                  }));
    EXPECT_EQ(camera.Lines().front(), "HostClearScreen 0 6");
    EXPECT_EQ(textCursor.y, 480);
    EXPECT_EQ(appState.redrawPending, 0);
}

TEST(HelpScreen, RussianLinesRecodedForTheFont)
{
    sim::FirmwareSettings settings;
    settings.language = 0x050B;
    test::Harness camera(settings);
    camera.StartUp();
    DrawHelp(appState);
    // The ten lines as the screen must show them, written here as text rather than taken from
    // the program: a letter recoded wrongly or mistyped in any of them shows.
    EXPECT_EQ(HelpPrints(camera), (std::vector<std::string>{
                                      "HostGetLanguage -> 1291",
                                      "HostDrawText 0 0 0 14 \"**** Lumivard - ПОМОЩЬ  ****\"",
                                      "HostDrawText 0 48 0 14 \" p2 - дальняя граница зоны резкости\"",
                                      "HostDrawText 0 96 0 14 \" p1 - ближняя граница зоны резкости\"",
                                      "HostDrawText 0 144 0 14 \" p - глубина резкоизображаемого  \"",
                                      "HostDrawText 0 192 0 14 \"      пространства\"",
                                      "HostDrawText 0 240 0 14 \" H  - гиперфокальное расстояние\"",
                                      "HostDrawText 0 288 0 14 \"тёмнозеленый - зона максимального \"",
                                      "HostDrawText 0 336 0 14 \"разрешения (ГРИП); светлозеленый - \"",
                                      "HostDrawText 0 384 0 14 \"зона вдвое меньшего разрешения\"",
                                      "HostDrawText 0 432 0 14 \"синий - угол зрения; красный -объект\"",
                                      "HostRefresh 0",
                                  }));
}

TEST(HelpScreen, DrawnOnceHoweverLongItStaysAndLanguageAskedEachEntry)
{
    test::Harness camera;
    ASSERT_EQ(camera.RunProgram("set,none*10,up,down,left,right,set,set"), 0);
    EXPECT_EQ(appState.screen, ScreenHelp);
    // Help (the first pass already shows it), calculator, help: the keys between draw nothing.
    EXPECT_EQ(camera.firmware().RefreshCount(), 3u);
    EXPECT_EQ(camera.LinesStartingWith("HostDrawText 0 0 0 14 \"****** Lumivard - HELP  ******\"").size(), 2u);
}

TEST(HelpScreen, LanguageChangeShowsAtTheNextEntry)
{
    test::Harness camera;
    camera.StartUp();
    DrawHelp(appState);
    camera.firmware().SetLanguage(11);
    DrawHelp(appState);
    EXPECT_EQ(camera.LinesStartingWith("HostDrawText 0 0 0 14 \"****** Lumivard").size(), 1u);
    EXPECT_EQ(camera.LinesStartingWith("HostDrawText 0 0 0 14 \"**** Lumivard - ПОМОЩЬ").size(), 1u);
}

}  // namespace
