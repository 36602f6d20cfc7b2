#include "sim/runner/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/camera/trace.h"

namespace sim {

namespace {

// An option's value into the options, or false with a one-line message in `error`.
using ValueParser = bool (*)(const std::string& option, const std::string& value, Options* options,
                             std::string* error);

// A session or key script file holds at most this much: a recorded session of hours is a few
// kilobytes, since a key held down is one pass with its count. Past it, the file is no script
// (a device that never ends, a photo given by mistake).
constexpr std::size_t LongestScriptFile = 16 * 1024 * 1024;

// The text of a file a user gives to read (`what`: "the session"), '-' for standard input. A
// pipe is read to its end, as cat reads one; a folder is refused. False with a one-line message.
bool ReadScriptFile(const std::string& path, const std::string& what, std::string* text, std::string* error)
{
    const bool standardInput = path == "-";
    const std::string place = standardInput ? "standard input" : "'" + path + "'";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + what + " " + place + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    text->clear();
    char buffer[65536];
    ssize_t got = 0;
    while (!folder && text->size() <= LongestScriptFile && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        text->append(buffer, static_cast<std::size_t>(got));
    }
    const int readError = errno;
    if (!standardInput) {
        ::close(fd);
    }
    if (folder) {
        *error = "cannot read " + what + " " + place + ": it is a folder";
        return false;
    }
    if (got < 0) {
        *error = "cannot read " + what + " " + place + ": " + std::strerror(readError);
        return false;
    }
    if (text->size() > LongestScriptFile) {
        *error = what + " " + place + " holds more than 16 MiB: no session or key script is that long";
        return false;
    }
    return true;
}

// --keys SCRIPT, or --keys @FILE for the script in a file.
bool ParseKeys(const std::string&, const std::string& value, Options* options, std::string* error)
{
    std::vector<ScriptPass> passes;
    std::string why;
    if (!value.empty() && value[0] == '@') {
        const std::string path = value.substr(1);
        std::string text;
        if (!ReadScriptFile(path, "the key script", &text, &why)) {
            *error = "--keys: " + why;
            return false;
        }
        if (LooksLikeSession(text)) {
            *error = "--keys: '" + path + "' is a session, not a key script alone: give it with --session";
            return false;
        }
        if (!ParseKeyScriptLines(text, &passes, &why)) {
            *error = "--keys: '" + path + "' " + why;
            return false;
        }
    } else if (!ParseKeyScript(value, &passes, &why)) {
        *error = "--keys: " + why;
        return false;
    }
    options->keys = std::move(passes);
    options->keysText = value;
    return true;
}

// The session that --session names, once every option is in: its keys, and its model and
// language where the command line gives none.
bool LoadSession(Options* options, std::string* error)
{
    const std::string& path = *options->sessionPath;
    if (options->keys) {
        *error = "--session and --keys both give the key script: give one of them";
        return false;
    }
    std::string text;
    std::string why;
    if (!ReadScriptFile(path, "the session", &text, &why)) {
        *error = why;
        return false;
    }
    Session session;
    if (!ParseSession(text, &session, &why)) {
        *error = "the session " + (path == "-" ? std::string("on standard input") : "'" + path + "'") + ", " + why;
        return false;
    }
    options->keys = session.keys;
    options->keysText = FormatKeyScript(session.keys);
    if (!options->modelGiven) {
        options->modelCode = session.modelCode;
    }
    if (!options->languageGiven) {
        options->language = session.language;
    }
    options->session = std::move(session);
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

// The options whose value is a path, taken as it is.
const std::pair<const char*, std::optional<std::string> Options::*> PathOptions[] = {
    {"--trace", &Options::tracePath},
    {"--screenshot", &Options::screenshotPath},
    {"--screenshots", &Options::screenshotsPath},
    {"--contact-sheet", &Options::contactSheetPath},
    {"--card", &Options::cardPath},
    {"--session", &Options::sessionPath},
    {"--record", &Options::recordPath},
};

bool ParsePath(const std::string& option, const std::string& value, Options* options, std::string*)
{
    for (const auto& [name, member] : PathOptions) {
        if (option == name) {
            options->*member = value;
        }
    }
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
    (option == "--model" ? options->modelGiven : options->languageGiven) = true;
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
                       "'language' between two passes switches the language as L does,\n"
                       "'language=CODE' sets it. When the script runs out, [menu] ends the\n"
                       "program. Example: --keys 'up*3,right,down+up,language,set,none'.\n"
                       "@FILE reads the script from FILE, its lines one after the other\n"
                       "(blank lines and lines that start with '#' left out)"},
     ParseKeys},
    {{"--session FILE", "run headless on a session (recorded by --record, or saved by the web\n"
                        "page): its key script, model and language; --model and --language,\n"
                        "when given, go over the session's ('-': standard input)"},
     ParsePath},
    {{"--trace FILE|-", "write one line per firmware and file call to FILE ('-': standard output)"}, ParsePath},
    {{"--trace-limit BYTES", "end the run as a program fault (status 3) when the trace would pass\n"
                             "BYTES, keeping what it traced so far (default: no limit)"},
     ParseTraceLimit},
    {{"--screenshot FILE", "write the display as last presented to FILE as a 720 x 480 PNG"}, ParsePath},
    {{"--screenshots DIR", "write every drawing, as the program presented it, to the folder DIR\n"
                           "as 0001.png, 0002.png, ... in order (DIR is made; one that holds\n"
                           "anything is refused)"},
     ParsePath},
    {{"--contact-sheet FILE", "write every drawing to FILE, a PNG, as a grid of small pictures,\n"
                              "each under its number"},
     ParsePath},
    {{"--card DIR", "mount DIR (the folder that holds DCIM) as the memory card, drive D:\n"
                    "(default: the built-in sample card)"},
     ParsePath},
    {{"--model CODE", ModelHelp.c_str()}, ParseCode},
    {{"--language CODE", "the camera's language code (default 0, English; 11 is Russian)"}, ParseCode},
    {{"--scale N", "window only: magnify the display N times (default: fit the screen)"}, ParseScale, true},
    {{"--record FILE", "write what was pressed to FILE as a session, when the program ends:\n"
                       "the window's keys, or the script of --keys or --session"},
     ParsePath, true},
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
    return !options->sessionPath || options->help || LoadSession(options, error);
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
