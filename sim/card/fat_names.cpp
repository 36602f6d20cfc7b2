#include "sim/card/fat_names.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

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


// The alias of a long name among the FAT names `taken`; empty when nothing of it is left.
std::string AliasFor(const std::string& hostName, const std::set<std::string>& taken)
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
    std::string base;
    std::string extension;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = IsFatNameChar(name[i]) ? name[i] : '_';
        if (dot != std::string::npos && i > dot) {
            if (extension.size() < 3) {
                extension += c;
            }
        } else if (name[i] != '.') {
            base += c;
        }
    }
    if (base.empty()) {
        return {};
    }
    for (unsigned tail = 1;; ++tail) {
        const std::string suffix = "~" + std::to_string(tail);
        const std::string alias = base.substr(0, 8 - suffix.size()) + suffix + (extension.empty() ? "" : "." + extension);
        if (taken.count(alias) == 0) {
            return alias;
        }
    }
}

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
    std::set<std::string> taken;
    for (const std::string& hostName : hostNames) {
        if (IsFatName(Upper(hostName))) {
            taken.insert(Upper(hostName));
        }
    }
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string& hostName : hostNames) {
        std::string name = Upper(hostName);
        if (!IsFatName(name)) {
            name = AliasFor(hostName, taken);
            taken.insert(name);
        }
        if (!name.empty()) {
            names.emplace_back(hostName, std::move(name));
        }
    }
    return names;
}

}  // namespace sim
