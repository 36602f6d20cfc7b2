#include "sim/camera/trace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/trace_line.h"
#include "sim/camera/fault.h"

namespace sim {

namespace {

std::vector<Trace*>& LiveTraces()
{
    static std::vector<Trace*> traces;
    return traces;
}

}  // namespace

Trace::Trace(std::ostream* sink, bool keep) : sink_(sink), keep_(keep)
{
    LiveTraces().push_back(this);
}

Trace::~Trace()
{
    std::vector<Trace*>& traces = LiveTraces();
    traces.erase(std::remove(traces.begin(), traces.end(), this), traces.end());
}

void Trace::FlushAll()
{
    for (Trace* trace : LiveTraces()) {
        if (trace->sink_ != nullptr) {
            trace->sink_->flush();
        }
    }
}

void Trace::Add(std::string line)
{
    // Counted with its line end, as the sink gets it; bytes_ never passes limit_.
    const std::size_t size = line.size() + 1;
    if (limit_ != 0 && size > limit_ - bytes_) {
        FaultPastLimit();
    }
    bytes_ += size;
    if (sink_ != nullptr) {
        *sink_ << line << '\n';
    }
    if (keep_) {
        lines_.push_back(std::move(line));
    }
}

void Trace::FaultPastLimit() const
{
    Fault("the trace would pass its limit of " + std::to_string(limit_) + " bytes");
}

void Trace::Clear()
{
    lines_.clear();
    if (sink_ == nullptr) {
        bytes_ = 0;
    }
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

namespace {

void Append(void* text, const char* bytes, std::size_t size)
{
    static_cast<std::string*>(text)->append(bytes, size);
}

}  // namespace

std::string Utf8(char32_t codePoint)
{
    std::string text;
    firmware::PutUtf8(firmware::TraceSink{Append, &text}, codePoint);
    return text;
}

std::string QuoteIso88595(const char* text, std::size_t size)
{
    std::string quoted;
    firmware::PutQuoted(firmware::TraceSink{Append, &quoted}, reinterpret_cast<const unsigned char*>(text), size,
                        firmware::Quoting::Text);
    return quoted;
}

std::string QuoteIso88595(const char* text)
{
    return QuoteIso88595(text, static_cast<std::size_t>(-1));
}

std::string QuoteDosName(const char* name, std::size_t size)
{
    std::string quoted;
    firmware::PutQuoted(firmware::TraceSink{Append, &quoted}, reinterpret_cast<const unsigned char*>(name), size,
                        firmware::Quoting::DosName);
    return quoted;
}

std::string TraceText(const firmware::HostCall& call)
{
    std::string line;
    firmware::PutHostCall(firmware::TraceSink{Append, &line}, call);
    return line;
}

std::string TraceText(const firmware::DosCall& call)
{
    std::string line;
    firmware::PutDosCall(firmware::TraceSink{Append, &line}, call);
    return line;
}

}  // namespace sim
