#include "app/main_loop.h"

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "app/camera_profile.h"
#include "app/help.h"
#include "exif/exif_reader.h"
#include "host/display.h"
#include "host/services.h"
#include "host/text.h"

void StartUp()
{
    SetInitialAppState(appState);
    // The records that live for the whole run start from zero, as a freshly loaded program's do.
    exifShot = ExifShot{};
    textCursor = TextCursor{};
    DiscoverHostServices();
    InitScreen(0, 0);
    LoadPalette(FarPointerTo(PaletteTable), 0);
    appState.profile = ProfileForModel(HostGetModelCode());
}

bool RunPass(std::uint32_t eventWord)
{
    AppState& state = appState;
    if ((eventWord & ButtonDisp) != 0) {
        state.screen = state.screen == ScreenBrowser ? ScreenCalculator : ScreenBrowser;
        state.rescanPending = 1;
        state.redrawPending = 1;
    }
    if ((eventWord & ButtonSet) != 0) {
        state.screen = state.screen == ScreenHelp ? ScreenCalculator : ScreenHelp;
        state.redrawPending = 1;
    }
    switch (state.screen) {
    case ScreenCalculator:
        CalculatorKeyStep(eventWord, state);
        if (state.redrawPending != 0) {
            DrawCalculator(state);
        }
        break;
    case ScreenBrowser:
        BrowserKeyStep(eventWord, state);
        if (state.redrawPending != 0) {
            DrawBrowser(state);
        }
        break;
    default:
        if (state.redrawPending != 0) {
            DrawHelp(state);
        }
        break;
    }
    return (eventWord & ButtonMenu) != 0;
}

int ProgramEntry()
{
    StartUp();
    while (!RunPass(ReadEventWord())) {
    }
    return 0;
}
