#include "sim/runner/key_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "firmware/keyboard.h"
#include "platform/buttons.h"

namespace sim {

namespace {

constexpr std::uint64_t MaxRepeat = 100000000;
constexpr char LanguageItem[] = "language";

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

// "language" or "language=CODE": no pass, the camera's language changed between two.
bool ParseLanguageItem(const std::string& text, const std::string& body, ScriptPass* item, std::string* error)
{
    const std::string lower = Lower(body);
    const std::size_t length = sizeof LanguageItem - 1;
    if (lower == LanguageItem) {
        item->language = LanguageChange::AsKeyL;
        return true;
    }
    const std::string code = Trim(body.substr(length + 1));
    std::uint64_t value = 0;
    if (!ParseNumber(code, 0xFFFF, &value)) {
        *error = "bad language code '" + code + "' in '" + Trim(text) + "' (0 to 65535, decimal or 0x-hex)";
        return false;
    }
    item->language = LanguageChange::ToCode;
    item->languageCode = static_cast<std::uint16_t>(value);
    return true;
}

// Whether an item names the language: "language", or "language=" and a code.
bool NamesLanguage(const std::string& body)
{
    const std::string lower = Lower(body);
    const std::size_t length = sizeof LanguageItem - 1;
    if (lower.compare(0, length, LanguageItem) != 0) {
        return false;
    }
    const std::string rest = Trim(lower.substr(length));
    return rest.empty() || rest[0] == '=';
}

bool ParsePass(const std::string& text, ScriptPass* pass, std::string* error)
{
    std::string body = Trim(text);
    pass->repeat = 1;
    if (NamesLanguage(body)) {
        return ParseLanguageItem(text, body.substr(0, sizeof LanguageItem - 1) + Trim(body.substr(sizeof LanguageItem - 1)),
                                 pass, error);
    }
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
        if (NamesLanguage(name)) {
            *error = "'" + Trim(text) + "': a language switch is no pass; it stands alone between two, without '+' or '*'";
            return false;
        }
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

// A pass's event word as a script names it: 'none', its key names joined by '+' in the
// buttons' order, or, with bits that no key names, the whole word in 0x-hex.
std::string WordText(std::uint32_t word)
{
    if (word == 0) {
        return "none";
    }
    std::string names;
    std::uint32_t named = 0;
    for (const ButtonName& button : ButtonNames) {
        if ((word & button.bit) != 0) {
            names += (names.empty() ? "" : "+") + std::string(button.name);
            named |= button.bit;
        }
    }
    if (named == word) {
        return names;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(word));
    return hex;
}

std::string ItemText(const ScriptPass& item)
{
    switch (item.language) {
    case LanguageChange::AsKeyL:
        return LanguageItem;
    case LanguageChange::ToCode:
        return std::string(LanguageItem) + "=" + std::to_string(item.languageCode);
    case LanguageChange::None:
        break;
    }
    return WordText(item.eventWord) + (item.repeat == 1 ? "" : "*" + std::to_string(item.repeat));
}

}  // namespace

std::string FormatKeyScript(const std::vector<ScriptPass>& passes)
{
    std::vector<ScriptPass> condensed;
    for (const ScriptPass& item : passes) {
        if (item.language != LanguageChange::None) {
            condensed.push_back(item);
            continue;
        }
        // A repeat count holds at most MaxRepeat: a longer run is written as several.
        for (std::uint64_t left = item.repeat; left != 0;) {
            ScriptPass* last = condensed.empty() ? nullptr : &condensed.back();
            if (last != nullptr && last->language == LanguageChange::None && last->eventWord == item.eventWord &&
                last->repeat < MaxRepeat) {
                const std::uint64_t added = std::min(left, MaxRepeat - last->repeat);
                last->repeat += added;
                left -= added;
                continue;
            }
            ScriptPass pass = item;
            pass.repeat = std::min(left, MaxRepeat);
            condensed.push_back(pass);
            left -= pass.repeat;
        }
    }
    std::string text;
    for (const ScriptPass& item : condensed) {
        text += (text.empty() ? "" : ",") + ItemText(item);
    }
    // A script of no pass at all is one of no input, which is what the empty script is.
    return text.empty() ? "none" : text;
}

bool ParseKeyScriptLines(const std::string& text, std::vector<ScriptPass>* passes, std::string* error)
{
    passes->clear();
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (Trim(line).empty() || Trim(line)[0] == '#') {
            continue;
        }
        std::vector<ScriptPass> part;
        std::string why;
        if (!ParseKeyScript(line, &part, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        passes->insert(passes->end(), part.begin(), part.end());
    }
    if (passes->empty()) {
        *error = "the file holds no pass (an empty script is 'none')";
        return false;
    }
    return true;
}

std::uint16_t LanguageAfter(const ScriptPass& item, std::uint16_t language)
{
    switch (item.language) {
    case LanguageChange::AsKeyL:
        return firmware::SwitchedLanguage(language);
    case LanguageChange::ToCode:
        return item.languageCode;
    case LanguageChange::None:
        break;
    }
    return language;
}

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
