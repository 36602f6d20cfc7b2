#include "sim/runner/key_script.h"

#include <cctype>

#include "platform/buttons.h"

namespace sim {

namespace {

constexpr std::uint64_t MaxRepeat = 100000000;

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Trim(const std::string& text)
{
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool ParsePass(const std::string& text, ScriptPass* pass, std::string* error)
{
    std::string body = Trim(text);
    pass->repeat = 1;
    const auto star = body.rfind('*');
    if (star != std::string::npos) {
        const std::string count = Trim(body.substr(star + 1));
        if (!ParseNumber(count, MaxRepeat, &pass->repeat)) {
            *error = "bad repeat count '" + count + "' in pass '" + text + "'";
            return false;
        }
        body = Trim(body.substr(0, star));
    }
    pass->eventWord = 0;
    if (body.empty() || Lower(body) == "none") {
        return true;
    }
    if (std::isdigit(static_cast<unsigned char>(body[0])) != 0) {
        std::uint64_t word = 0;
        if (!ParseNumber(body, 0xFFFFFFFFu, &word)) {
            *error = "bad event word '" + body + "' (a 32-bit number, decimal or 0x-hex)";
            return false;
        }
        pass->eventWord = static_cast<std::uint32_t>(word);
        return true;
    }
    for (const std::string& part : Split(body, '+')) {
        const std::string name = Trim(part);
        const std::uint32_t bit = KeyBit(name);
        if (bit == 0) {
            std::string names;
            for (const ButtonName& button : ButtonNames) {
                names += std::string(button.name) + ", ";
            }
            *error = "unknown key name '" + name + "' (keys: " + names + "or none)";
            return false;
        }
        pass->eventWord |= bit;
    }
    return true;
}

}  // namespace

std::uint32_t KeyBit(const std::string& name)
{
    // In any case: "Disp" and "UP" are what a reader of the camera's labels types.
    const std::string lower = Lower(name);
    for (const ButtonName& button : ButtonNames) {
        if (lower == button.name) {
            return button.bit;
        }
    }
    return 0;
}

bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t* value)
{
    if (text.empty()) {
        return false;
    }
    int base = 10;
    std::string digits = text;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    }
    std::uint64_t result = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        // Checked before the step, so that a number past 64 bits is refused, not wrapped.
        const auto step = static_cast<std::uint64_t>(base);
        if (static_cast<std::uint64_t>(digit) > limit ||
            result > (limit - static_cast<std::uint64_t>(digit)) / step) {
            return false;
        }
        result = result * step + static_cast<std::uint64_t>(digit);
    }
    *value = result;
    return true;
}

bool ParseKeyScript(const std::string& script, std::vector<ScriptPass>* passes, std::string* error)
{
    passes->clear();
    for (const std::string& text : Split(script, ',')) {
        ScriptPass pass{};
        if (!ParsePass(text, &pass, error)) {
            return false;
        }
        passes->push_back(pass);
    }
    return true;
}

}  // namespace sim
