#include "sim/camera/fault.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware/exit_status.h"
#include "sim/camera/trace.h"

namespace sim {

namespace {

FaultReporter reporter{"lumivard", nullptr};

}  // namespace

void SetFaultReporter(const FaultReporter& newReporter)
{
    reporter = newReporter;
}

namespace {

// The length of the UTF-8 sequence at `at` that a terminal shows as a character (no overlong
// form, no surrogate, no C1 control), or 0.
std::size_t PrintableSequence(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool printable = code >= smallest[length] && code > 0x9F && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF;
    return printable ? length : 0;
}

}  // namespace

std::string EscapeControls(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t sequence = byte >= 0x80 ? PrintableSequence(text, at) : (byte >= 0x20 && byte != 0x7F ? 1 : 0);
        if (sequence != 0) {
            shown.append(text, at, sequence);
            at += sequence;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
        ++at;
    }
    return shown;
}

void SayLine(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", reporter.runner, EscapeControls(message).c_str());
}

void Fault(const char* what)
{
    const std::string where = reporter.where != nullptr ? reporter.where() : std::string();
    Trace::FlushAll();
    // std::cout writes through stdout's buffer (it is synced with C's streams), so this flushes
    // what the runner printed either way.
    std::fflush(stdout);
    SayLine(std::string("program fault") + (where.empty() ? "" : " at ") + where + ": " + what);
    std::exit(firmware::ExitProgramFault);
}

void Fault(const std::string& what)
{
    Fault(what.c_str());
}

int CleanEndStatus(int status, std::size_t openFiles, std::size_t heapBlocks)
{
    if (openFiles == 0 && heapBlocks == 0) {
        return status;
    }
    SayLine("program fault: it ended with " + std::to_string(openFiles) + " files open and " +
            std::to_string(heapBlocks) + " heap blocks held");
    return firmware::ExitProgramFault;
}

}  // namespace sim
