// The trace: one line per host call and file call, in call order. It is how the outside world
// watches the program.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/trace_line.h"

namespace sim {

class Trace {
public:
    // Lines go to `sink` as they happen (nullptr: nowhere), and are kept when `keep` is set.
    explicit Trace(std::ostream* sink = nullptr, bool keep = true);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Flushes every trace's sink: a fault ends the process without unwinding to their owners.
    static void FlushAll();

    // A trace that would pass `bytes` (its lines with their line ends) ends the run as a fault
    // instead: a program that loops while it calls the camera would fill the disk, or the memory
    // of a test that keeps the lines. What counts is what the trace has written to its sink, or,
    // for a trace with no sink, the lines it holds. 0: no limit.
    void SetLimit(std::size_t bytes) { limit_ = bytes; }

    // Ends the run as the fault of a trace that would pass its limit, as Add does: for a trace
    // kept by a stand-in that stopped there itself (LUMIFIRM's /X).
    [[noreturn]] void FaultPastLimit() const;

    void Add(std::string line);

    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear();

private:
    std::ostream* sink_;
    bool keep_;
    std::vector<std::string> lines_;
    std::size_t limit_ = 0;
    std::size_t bytes_ = 0;  // written to the sink, or held when there is none
};

// Adds the line that `makeLine` builds to `trace`, when there is one. Without a trace nothing is
// built: a drawing makes a thousand calls, and their text would cost more than the drawing.
template <typename MakeLine>
void Record(Trace* trace, const MakeLine& makeLine)
{
    if (trace != nullptr) {
        trace->Add(makeLine());
    }
}

// `value` in upper-case hex, zero-padded to `digits`: how the trace writes palette and event
// words, and the runners write addresses.
std::string Hex(unsigned value, int digits);

// The line of a call, as every firmware stand-in writes it (firmware/trace_line.h).
std::string TraceText(const firmware::HostCall& call);
std::string TraceText(const firmware::DosCall& call);

// A NUL-terminated ISO 8859-5 text quoted as the trace quotes a text (firmware/trace_line.h):
// "..." with \" and \\ escaped and bytes below 0x20 as \xNN, the rest as UTF-8.
std::string QuoteIso88595(const char* text);

// The same for at most `size` bytes (stops at a NUL).
std::string QuoteIso88595(const char* text, std::size_t size);

// A DOS name or path quoted as the trace quotes a name: backslashes as they are.
std::string QuoteDosName(const char* name, std::size_t size = static_cast<std::size_t>(-1));

// A code point as UTF-8.
std::string Utf8(char32_t codePoint);

}  // namespace sim
