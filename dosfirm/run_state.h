// What the stand-in's parts share while it runs: the settings of its command line, the display,
// the palette words and how it ended the program, if it did.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfirm/screen.h"
#include "firmware/exit_status.h"
#include "firmware/settings.h"
#include "platform/display.h"

namespace dosfirm {

constexpr std::size_t PathSize = 128;  // the longest full DOS path, its NUL included

// An empty path: the switch was not given.
struct Settings {
    char program[PathSize] = "LUMIVARD.COM";
    char keys[PathSize] = "";
    char trace[PathSize] = "";
    char frame[PathSize] = "";
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
    std::uint32_t traceLimit = 0;  // the most bytes the trace file may take; 0: no limit
    bool numberedFrames = false;   // /N: a frame file for each refresh
};

extern Settings settings;
extern Screen screen;
extern std::uint16_t palette[PaletteSize];
extern int programStatus;  // set by the firmware when it ends the program itself, else -1

}  // namespace dosfirm
