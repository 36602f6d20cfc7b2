#include "sim/runner/options.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "sim/camera/trace.h"

namespace sim {

namespace {

// An option's value into the options, or false with a one-line message in `error`.
using ValueParser = bool (*)(const std::string& option, const std::string& value, Options* options,
                             std::string* error);

bool ParseKeys(const std::string&, const std::string& value, Options* options, std::string* error)
{
    std::vector<ScriptPass> passes;
    std::string why;
    if (!ParseKeyScript(value, &passes, &why)) {
        *error = "--keys: " + why;
        return false;
    }
    options->keys = std::move(passes);
    options->keysText = value;
    return true;
}

bool ParseTraceLimit(const std::string&, const std::string& value, Options* options, std::string* error)
{
    std::uint64_t number = 0;
    if (!ParseNumber(value, SIZE_MAX, &number) || number == 0) {
        *error = "--trace-limit: bad size '" + value + "' (a number of bytes, 1 or more)";
        return false;
    }
    options->traceLimit = static_cast<std::size_t>(number);
    return true;
}

// --trace, --screenshot and --card: a path, taken as it is.
bool ParsePath(const std::string& option, const std::string& value, Options* options, std::string*)
{
    (option == "--trace" ? options->tracePath : option == "--card" ? options->cardPath : options->screenshotPath) =
        value;
    return true;
}

// --model and --language: a 16-bit code.
bool ParseCode(const std::string& option, const std::string& value, Options* options, std::string* error)
{
    std::uint64_t number = 0;
    if (!ParseNumber(value, 0xFFFF, &number)) {
        *error = option + ": bad number '" + value + "' (0 to 65535, decimal or 0x-hex)";
        return false;
    }
    (option == "--model" ? options->modelCode : options->language) = static_cast<std::uint16_t>(number);
    return true;
}

bool ParseScale(const std::string&, const std::string& value, Options* options, std::string* error)
{
    std::uint64_t number = 0;
    if (!ParseNumber(value, 16, &number) || number == 0) {
        *error = "--scale: bad scale '" + value + "' (a whole number from 1 to 16)";
        return false;
    }
    options->scale = static_cast<unsigned>(number);
    return true;
}

const std::string ModelHelp =
    "the camera's model code, decimal or 0x-hex (default " + ("0x" + Hex(DefaultModelCode, 4)) + ")";

// The options every runner takes, in --help's order, each with a value. The window's are shown
// and taken only by the runner that has lumivard's window.
struct SharedOption {
    OptionHelp help;
    ValueParser parse;
    bool windowOnly = false;
};

const SharedOption SharedOptions[] = {
    {{"--keys SCRIPT", "run headless with these button presses, one loop pass per item:\n"
                       "comma-separated passes, each key names joined by '+' (disp, set, menu,\n"
                       "left, right, up, down), a raw event word (decimal or 0x-hex), or 'none'\n"
                       "or nothing for a pass with no input; 'PASS*N' repeats a pass N times.\n"
                       "When the script runs out, [menu] ends the program.\n"
                       "Example: --keys 'up*3,right,down+up,set,none'"},
     ParseKeys},
    {{"--trace FILE|-", "write one line per firmware and file call to FILE ('-': standard output)"}, ParsePath},
    {{"--trace-limit BYTES", "end the run as a program fault (status 3) when the trace would pass\n"
                             "BYTES, keeping what it traced so far (default: no limit)"},
     ParseTraceLimit},
    {{"--screenshot FILE", "write the display as last presented to FILE as a 720 x 480 PNG"}, ParsePath},
    {{"--card DIR", "mount DIR (the folder that holds DCIM) as the memory card, drive D:\n"
                    "(default: the built-in sample card)"},
     ParsePath},
    {{"--model CODE", ModelHelp.c_str()}, ParseCode},
    {{"--language CODE", "the camera's language code (default 0, English; 11 is Russian)"}, ParseCode},
    {{"--scale N", "window only: magnify the display N times (default: fit the screen)"}, ParseScale, true},
};

// Where the descriptions start: room for the longest option name and its value.
constexpr std::size_t DescriptionColumn = 25;

void DescribeOption(const OptionHelp& option, std::string* text)
{
    std::string line = std::string("  ") + option.name;
    // A name too long for the column still gets a gap before its description.
    line.resize(std::max(line.size() + 2, DescriptionColumn), ' ');
    for (const char* at = option.text;;) {
        const char* end = at;
        while (*end != '\0' && *end != '\n') {
            ++end;
        }
        line.append(at, end);
        *text += line + '\n';
        if (*end == '\0') {
            return;
        }
        at = end + 1;
        line.assign(DescriptionColumn, ' ');
    }
}

}  // namespace

std::string OptionName(const OptionHelp& option)
{
    const std::string name = option.name;
    return name.substr(0, name.find(' '));
}

bool ParseOptions(int argc, const char* const* argv, const char* noWindow, Options* options, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options->help = true;
            continue;
        }
        const auto known = std::find_if(std::begin(SharedOptions), std::end(SharedOptions),
                                        [&](const SharedOption& shared) { return OptionName(shared.help) == option; });
        if (known == std::end(SharedOptions)) {
            *error = "unknown option '" + option + "' (see --help)";
            return false;
        }
        if (known->windowOnly && noWindow != nullptr) {
            *error = option + " is for lumivard's window; " + noWindow;
            return false;
        }
        if (i + 1 >= argc) {
            *error = option + " needs a value (see --help)";
            return false;
        }
        if (!known->parse(option, argv[++i], options, error)) {
            return false;
        }
    }
    return true;
}


std::string DescribeOptions(const std::vector<OptionHelp>& own, bool window)
{
    std::string text = "Options:\n";
    for (const SharedOption& option : SharedOptions) {
        if (window || !option.windowOnly) {
            DescribeOption(option.help, &text);
        }
    }
    for (const OptionHelp& option : own) {
        DescribeOption(option, &text);
    }
    DescribeOption(OptionHelp{"--help", "show this text"}, &text);
    return text;
}

}  // namespace sim
