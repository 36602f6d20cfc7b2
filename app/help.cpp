#include "app/help.h"

#include "host/cp866.h"
#include "host/display.h"
#include "host/services.h"
#include "host/text.h"

namespace {

constexpr auto Russian1 = Cp866("**** Lumivard - ПОМОЩЬ  ****\n");
constexpr auto Russian2 = Cp866(" p2 - дальняя граница зоны резкости\n");
constexpr auto Russian3 = Cp866(" p1 - ближняя граница зоны резкости\n");
constexpr auto Russian4 = Cp866(" p - глубина резкоизображаемого  \n");
constexpr auto Russian5 = Cp866("      пространства\n");
constexpr auto Russian6 = Cp866(" H  - гиперфокальное расстояние\n");
constexpr auto Russian7 = Cp866("тёмнозеленый - зона максимального \n");
constexpr auto Russian8 = Cp866("разрешения (ГРИП); светлозеленый - \n");
constexpr auto Russian9 = Cp866("зона вдвое меньшего разрешения\n");
constexpr auto Russian10 = Cp866("синий - угол зрения; красный -объект\n");

}  // namespace

const char* const EnglishHelpLines[HelpLineCount] = {
    "****** Lumivard - HELP  ******\n",
    " p2 - far DOF limit\n",
    " p1 - near DOF limit\n",
    " p  - Depth of Field\n",
    " H  - Hyperfocal Distance\n",
    "  Diagram:\n",
    " dark green -DOF; light green - zone \n",
    " with the doubly lower resolution;\n",
    " blue - viewing angle;\n",
    " red - object distance.\n",
};

const char* const RussianHelpLines[HelpLineCount] = {
    Russian1.c_str(), Russian2.c_str(), Russian3.c_str(), Russian4.c_str(), Russian5.c_str(),
    Russian6.c_str(), Russian7.c_str(), Russian8.c_str(), Russian9.c_str(), Russian10.c_str(),
};

void DrawHelp(AppState& state)
{
    ClearScreen(ColourScreenBackground, 0);
    SetTextCell(0, 0);
    const bool russian = IsRussianLanguage(HostGetLanguage());
    for (std::uint8_t line = 0; line < HelpLineCount; ++line) {
        const std::uint8_t refresh = line + 1 == HelpLineCount ? 1 : 0;
        if (russian) {
            ScreenPrintRecoded(refresh, ColourLight, ColourTextBackground, RussianHelpLines[line]);
        } else {
            ScreenPrint(refresh, ColourLight, ColourTextBackground, EnglishHelpLines[line]);
        }
    }
    state.redrawPending = 0;
}
