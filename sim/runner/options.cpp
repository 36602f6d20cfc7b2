#include "sim/runner/options.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "sim/camera/trace.h"

namespace sim {

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options->help = true;
            continue;
        }
        const bool takesValue = option == "--keys" || option == "--trace" || option == "--trace-limit" ||
                                option == "--screenshot" || option == "--card" ||
                                option == "--model" || option == "--language" || option == "--scale";
        if (!takesValue) {
            *error = "unknown option '" + option + "' (see --help)";
            return false;
        }
        if (i + 1 >= argc) {
            *error = option + " needs a value (see --help)";
            return false;
        }
        const std::string value = argv[++i];
        std::uint64_t number = 0;
        if (option == "--keys") {
            std::vector<ScriptPass> passes;
            std::string why;
            if (!ParseKeyScript(value, &passes, &why)) {
                *error = "--keys: " + why;
                return false;
            }
            options->keys = std::move(passes);
            options->keysText = value;
        } else if (option == "--trace") {
            options->tracePath = value;
        } else if (option == "--trace-limit") {
            if (!ParseNumber(value, SIZE_MAX, &number) || number == 0) {
                *error = "--trace-limit: bad size '" + value + "' (a number of bytes, 1 or more)";
                return false;
            }
            options->traceLimit = static_cast<std::size_t>(number);
        } else if (option == "--screenshot") {
            options->screenshotPath = value;
        } else if (option == "--card") {
            options->cardPath = value;
        } else if (option == "--scale") {
            if (!ParseNumber(value, 16, &number) || number == 0) {
                *error = "--scale: bad scale '" + value + "' (a whole number from 1 to 16)";
                return false;
            }
            options->scale = static_cast<unsigned>(number);
        } else {
            if (!ParseNumber(value, 0xFFFF, &number)) {
                *error = option + ": bad number '" + value + "' (0 to 65535, decimal or 0x-hex)";
                return false;
            }
            (option == "--model" ? options->modelCode : options->language) =
                static_cast<std::uint16_t>(number);
        }
    }
    return true;
}

namespace {

// Where the descriptions start: room for the longest option name and its value.
constexpr std::size_t DescriptionColumn = 25;

const std::string ModelHelp =
    "the camera's model code, decimal or 0x-hex (default " + ("0x" + Hex(DefaultModelCode, 4)) + ")";

const OptionHelp SharedOptions[] = {
    {"--keys SCRIPT", "run headless with these button presses, one loop pass per item:\n"
                      "comma-separated passes, each key names joined by '+' (disp, set, menu,\n"
                      "left, right, up, down), a raw event word (decimal or 0x-hex), or 'none'\n"
                      "or nothing for a pass with no input; 'PASS*N' repeats a pass N times.\n"
                      "When the script runs out, [menu] ends the program.\n"
                      "Example: --keys 'up*3,right,down+up,set,none'"},
    {"--trace FILE|-", "write one line per firmware and file call to FILE ('-': standard output)"},
    {"--trace-limit BYTES", "end the run as a program fault (status 3) when the trace would pass\n"
                            "BYTES, keeping what it traced so far (default: no limit)"},
    {"--screenshot FILE", "write the display as last presented to FILE as a 720 x 480 PNG"},
    {"--card DIR", "mount DIR (the folder that holds DCIM) as the memory card, drive D:\n"
                   "(default: the built-in sample card)"},
    {"--model CODE", ModelHelp.c_str()},
    {"--language CODE", "the camera's language code (default 0, English; 11 is Russian)"},
};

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

std::string DescribeOptions(const std::vector<OptionHelp>& own)
{
    std::string text = "Options:\n";
    for (const OptionHelp& option : SharedOptions) {
        DescribeOption(option, &text);
    }
    for (const OptionHelp& option : own) {
        DescribeOption(option, &text);
    }
    DescribeOption(OptionHelp{"--help", "show this text"}, &text);
    return text;
}

}  // namespace sim
