#include "sim/card/fat_names.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace sim {

namespace {

// The characters that DOS accepts in a FAT name, besides letters and digits.
bool IsFatNameChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}


// What a long name's alias keeps of it: upper case, blanks and all dots but the last dropped,
// characters that 8.3 does not allow as "_", the extension cut to 3. An empty base: nothing of
// the name is left.
struct AliasStem {
    std::string base;
    std::string extension;  // with its dot, or empty
};

AliasStem StemOf(const std::string& hostName)
{
    std::string name;
    for (const char c : hostName) {
        if (c != ' ') {
            name += UpperAscii(c);
        }
    }
    const std::size_t first = name.find_first_not_of('.');
    const std::size_t last = name.find_last_not_of('.');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    const std::size_t dot = name.rfind('.');
    AliasStem stem;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = IsFatNameChar(name[i]) ? name[i] : '_';
        if (dot != std::string::npos && i > dot) {
            if (stem.extension.size() < 1 + 3) {
                stem.extension += stem.extension.empty() ? std::string(".") + c : std::string(1, c);
            }
        } else if (name[i] != '.') {
            stem.base += c;
        }
    }
    return stem;
}

// Gives long names their aliases: the base cut to leave room for a tail "~N", then the tail and
// the extension, with the lowest N that no name of the folder has yet. The aliases whose tails
// have the same number of digits and whose bases are cut to the same text share their candidates
// (ABCDEX~1 and ABCDEY~1 differ; ABCDE~10 is the tenth of both), so each such family keeps the
// lowest tail that it has not found taken: names are only ever added, so that tail only grows,
// and a folder of thousands of alike long names is numbered without trying ~1, ~2, ... for each.
class AliasNumbering {
public:
    explicit AliasNumbering(std::unordered_set<std::string> taken) : taken_(std::move(taken)) {}

    // The alias of `stem`, now taken; empty when nothing of the name is left.
    std::string Next(const AliasStem& stem)
    {
        if (stem.base.empty()) {
            return {};
        }
        std::uint64_t first = 1;  // the family's first tail: 1, 10, 100, ...
        for (std::size_t digits = 1;; ++digits, first *= 10) {
            // 8 - the tail's length wraps for a tail of 8 digits or more, and the base is kept
            // whole, as the card has always done.
            const std::string cut = stem.base.substr(0, 8 - (digits + 1));
            std::string family = cut;
            family += '/';
            family += std::to_string(digits);
            family += stem.extension;
            std::uint64_t& tail = lowestFree_.try_emplace(std::move(family), first).first->second;
            for (; tail < first * 10; ++tail) {
                std::string alias = cut + "~" + std::to_string(tail) + stem.extension;
                if (taken_.insert(alias).second) {
                    ++tail;
                    return alias;
                }
            }
        }
    }

private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::uint64_t> lowestFree_;  // by family: cut base, digits, extension
};

}  // namespace

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        c = UpperAscii(c);
    }
    return text;
}

bool IsFatName(const std::string& name)
{
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) {
        return false;
    }
    if (dot != std::string::npos && (extension.empty() || extension.size() > 3)) {
        return false;
    }
    for (const char c : base + extension) {
        if (!IsFatNameChar(c)) {
            return false;
        }
    }
    return true;
}

std::string FatForm(const std::string& text)
{
    if (text == "." || text == "..") {
        return text + std::string(11 - text.size(), ' ');
    }
    std::string form(11, ' ');
    std::size_t field = 0;  // 0: the name, 8: the extension
    std::size_t width = 8;
    std::size_t used = 0;
    bool filled = false;
    for (const char c : text) {
        if (c == '.' && field == 0) {
            field = 8;
            width = 3;
            used = 0;
            filled = false;
            continue;
        }
        if (filled) {
            continue;
        }
        if (c == '*') {
            for (; used < width; ++used) {
                form[field + used] = '?';
            }
            filled = true;
            continue;
        }
        if (used < width) {
            form[field + used] = UpperAscii(c);
            ++used;
        }
    }
    return form;
}

bool FatFormMatches(const std::string& pattern, const std::string& name)
{
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool SplitDosPath(const char* text, std::uint8_t drive, DosPath* path)
{
    if (text[0] != '\0' && text[1] == ':') {
        if (UpperAscii(text[0]) != 'A' + drive) {
            return false;
        }
        text += 2;
    }
    path->absolute = IsSeparator(text[0]);
    if (path->absolute) {
        ++text;
    }
    if (text[0] == '\0') {
        return true;
    }
    std::string name;
    for (; *text != '\0'; ++text) {
        if (IsSeparator(*text)) {
            path->names.push_back(name);
            name.clear();
        } else {
            name += *text;
        }
    }
    path->names.push_back(name);
    return true;
}

void DosTimeOf(std::int64_t seconds, std::uint16_t* time, std::uint16_t* date)
{
    const auto when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&when, &parts) == nullptr || parts.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;  // FAT's earliest day, 1 January 1980
        return;
    }
    const int year = std::min(parts.tm_year - 80, 127);
    *time = static_cast<std::uint16_t>(parts.tm_hour << 11 | parts.tm_min << 5 | parts.tm_sec / 2);
    *date = static_cast<std::uint16_t>(year << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
}

std::vector<std::pair<std::string, std::string>> FatNamesOf(std::vector<std::string> hostNames)
{
    std::sort(hostNames.begin(), hostNames.end());
    std::unordered_set<std::string> shortNames;
    for (const std::string& hostName : hostNames) {
        if (IsFatName(Upper(hostName))) {
            shortNames.insert(Upper(hostName));
        }
    }
    AliasNumbering aliases(std::move(shortNames));
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string& hostName : hostNames) {
        std::string name = Upper(hostName);
        if (!IsFatName(name)) {
            name = aliases.Next(StemOf(hostName));
        }
        if (!name.empty()) {
            names.emplace_back(hostName, std::move(name));
        }
    }
    return names;
}

}  // namespace sim
