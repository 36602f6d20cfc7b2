// The command line that every runner takes (lumivard, lumivard-x86, lumivard-dosbox).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/settings.h"
#include "sim/runner/key_script.h"
#include "sim/runner/session.h"

namespace sim {

struct Options {
    bool help = false;
    std::optional<std::vector<ScriptPass>> keys;  // headless when given
    std::string keysText;
    std::optional<Session> session;               // --session's, its keys in `keys`
    std::optional<std::string> sessionPath;
    std::optional<std::string> tracePath;         // "-" for standard output
    std::size_t traceLimit = 0;                   // bytes the trace may hold; 0: no limit
    std::optional<std::string> screenshotPath;
    std::optional<std::string> screenshotsPath;   // a folder: one PNG a drawing
    std::optional<std::string> contactSheetPath;
    std::optional<std::string> recordPath;        // lumivard alone: the session it ran
    std::optional<std::string> cardPath;          // the built-in sample card when absent
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
    bool modelGiven = false;                      // on the command line, over the session's
    bool languageGiven = false;
    unsigned scale = 0;                           // window only; 0 fits the screen
};

// Parses argv; false with a one-line message in `error` for anything it cannot take. A runner
// without lumivard's window says why in `noWindow` ("lumivard-x86 has none"), and refuses the
// window's options with it; nullptr for the runner with the window.
bool ParseOptions(int argc, const char* const* argv, const char* noWindow, Options* options, std::string* error);

// One option in --help: its name with its value, and what it does (lines joined by '\n').
struct OptionHelp {
    const char* name;
    const char* text;
};

// The first word of an option's help name: "--program FILE.COM" -> "--program".
std::string OptionName(const OptionHelp& option);

// The options block of a runner's --help: the options that ParseOptions takes for every runner
// (the window's for the runner with a window alone), then the runner's `own`, then --help, all in
// one layout.
std::string DescribeOptions(const std::vector<OptionHelp>& own, bool window);


}  // namespace sim
