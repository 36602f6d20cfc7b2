#include "sim/camera/trace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "firmware/iso8859_5.h"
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
        Fault("the trace would pass its limit of " + std::to_string(limit_) + " bytes");
    }
    bytes_ += size;
    if (sink_ != nullptr) {
        *sink_ << line << '\n';
    }
    if (keep_) {
        lines_.push_back(std::move(line));
    }
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string Utf8(char32_t codePoint)
{
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

namespace {

std::string Quote(const char* text, std::size_t size, bool escapeBackslash)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || (byte == '\\' && escapeBackslash)) {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += Utf8(firmware::Iso88595ToUnicode(byte));
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string QuoteIso88595(const char* text, std::size_t size)
{
    return Quote(text, size, true);
}

std::string QuoteIso88595(const char* text)
{
    return Quote(text, static_cast<std::size_t>(-1), true);
}

std::string QuoteDosName(const char* name, std::size_t size)
{
    return Quote(name, size, false);
}

}  // namespace sim
