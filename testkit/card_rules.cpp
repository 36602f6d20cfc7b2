#include "testkit/card_rules.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

namespace test {

namespace fs = std::filesystem;

namespace {

// "Links have the system's limits: at most 40 in one lookup."
constexpr int MostLinks = 40;
// "A search ends after at most 65,535 entries of a folder" is left out: no card here has so many.
// A folder whose path below D: is longer than DOS can name is not on the card's image
// (sim/dosbox/card_image.h), nor in a listing of it.
constexpr std::size_t LongestFolderPath = 64;

// docs/card.md: "all of them characters DOS allows".
bool DosAllows(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string UpperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// "A host name whose upper case is a valid 8.3 name (1 to 8 characters, optionally a dot and 1
// to 3 more, all of them characters DOS allows) is its own FAT name."
bool IsShortName(const std::string& upper)
{
    const std::size_t dot = upper.find('.');
    const std::string base = upper.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || (dot != std::string::npos && extension.empty())) {
        return false;
    }
    return std::all_of(base.begin(), base.end(), DosAllows) &&
           std::all_of(extension.begin(), extension.end(), DosAllows);
}

// The alias's stem of a long name: "upper case, blanks and all dots but the last dropped (dots
// at either end too), characters that 8.3 does not allow as _, the extension cut to 3".
void AliasStem(const std::string& host, std::string* base, std::string* extension)
{
    std::string name;
    for (const char c : UpperCase(host)) {
        if (c != ' ') {
            name += c;
        }
    }
    while (!name.empty() && name.front() == '.') {
        name.erase(name.begin());
    }
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    const std::size_t last = name.rfind('.');
    base->clear();
    extension->clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = DosAllows(name[i]) ? name[i] : '_';
        if (last != std::string::npos && i > last) {
            if (extension->size() < 3) {
                *extension += c;
            }
        } else if (name[i] != '.') {
            *base += c;
        }
    }
}

// The FAT name of every host name of a folder (those it does not show too): "the long names of
// a folder are numbered in their byte order ..., the short names keep their own places, and the
// name is cut shorter as the tail grows"; a long name of which nothing is left has none ("").
std::map<std::string, std::string> FatNames(const std::vector<std::string>& hostNames)
{
    std::map<std::string, std::string> names;
    std::set<std::string> taken;
    for (const std::string& host : hostNames) {
        const std::string upper = UpperCase(host);
        if (IsShortName(upper)) {
            names[host] = upper;
            taken.insert(upper);
        }
    }
    for (const std::string& host : hostNames) {
        if (names.count(host) != 0) {
            continue;
        }
        std::string base;
        std::string extension;
        AliasStem(host, &base, &extension);
        if (base.empty()) {
            names[host] = "";
            continue;
        }
        for (unsigned tail = 1;; ++tail) {
            const std::string number = "~" + std::to_string(tail);
            const std::string alias =
                base.substr(0, 8 - number.size()) + number + (extension.empty() ? "" : "." + extension);
            if (taken.insert(alias).second) {
                names[host] = alias;
                break;
            }
        }
    }
    return names;
}

std::vector<std::string> HostNamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}

// Where a name of the card leads, as names below the card folder: "a symbolic link is followed
// name by name, from the folder the link lies in (or, for an absolute target, only where the
// target spells the card folder's own path), and only while it stays inside the card; .. in a
// target is the host's, ... and a target that passes above the card folder leads out". Nothing
// when it leads out or nowhere.
class Resolver {
public:
    explicit Resolver(const fs::path& card) : card_(card) {}

    // The name `name` in the real folder `folder` (names below the card).
    std::optional<std::vector<std::string>> Lead(std::vector<std::string> folder, const std::string& name)
    {
        int links = 0;
        return Step(std::move(folder), name, &links);
    }

    fs::path HostPath(const std::vector<std::string>& names) const
    {
        fs::path path = card_;
        for (const std::string& name : names) {
            path /= name;
        }
        return path;
    }

private:
    std::optional<std::vector<std::string>> Step(std::vector<std::string> folder, const std::string& name, int* links)
    {
        std::vector<std::string> at = folder;
        at.push_back(name);
        struct stat info {};
        if (::lstat(HostPath(at).c_str(), &info) != 0) {
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode)) {
            return at;
        }
        if (++*links > MostLinks) {
            return std::nullopt;
        }
        char target[4096];
        const ssize_t length = ::readlink(HostPath(at).c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return std::nullopt;
        }
        std::string text(target, static_cast<std::size_t>(length));
        if (text[0] == '/') {
            const std::string root = card_.string();
            if (text != root && text.rfind(root + "/", 0) != 0) {
                return std::nullopt;
            }
            text = text.substr(root.size());
            folder.clear();
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('/', start), text.size());
            names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::vector<std::string> reached = folder;
        for (const std::string& part : names) {
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                if (reached.empty()) {
                    return std::nullopt;
                }
                reached.pop_back();
                continue;
            }
            struct stat folderInfo {};
            if (::stat(HostPath(reached).c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
                return std::nullopt;
            }
            const auto next = Step(reached, part, links);
            if (!next) {
                return std::nullopt;
            }
            reached = *next;
        }
        return reached;
    }

    fs::path card_;
};

// "Times are the host's modification times (UTC), from 1 January 1980 to 2107, in two-second
// steps."
std::string DosTime(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "";
    }
    std::time_t seconds = info.st_mtime;
    std::tm when {};
    ::gmtime_r(&seconds, &when);
    if (when.tm_year < 80) {
        return "1980-01-01 00:00:00";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec / 2 * 2);
    return text;
}

void List(Resolver& resolver, const std::vector<std::string>& real, const std::string& path,
          std::vector<CardRulesFolder>* folders)
{
    const fs::path host = resolver.HostPath(real);
    CardRulesFolder folder;
    folder.path = path;
    // "A directory search returns . and .. first (in a folder other than the root ...)".
    if (!path.empty()) {
        folder.entries.push_back({".", true, 0, "", {}});
        folder.entries.push_back({"..", true, 0, "", {}});
    }
    const std::vector<std::string> hostNames = HostNamesIn(host);
    const std::map<std::string, std::string> fatNames = FatNames(hostNames);
    // "Only plain files and folders are visible"; "two host names that differ only in case are
    // one FAT name: the first in byte order that the card shows is seen".
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> shown;  // FAT name: host name, real
    for (const std::string& name : hostNames) {
        const std::string& fatName = fatNames.at(name);
        if (fatName.empty() || shown.count(fatName) != 0) {
            continue;
        }
        const auto reached = resolver.Lead(real, name);
        struct stat info {};
        if (!reached || ::lstat(resolver.HostPath(*reached).c_str(), &info) != 0 ||
            !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            continue;
        }
        shown[fatName] = {name, *reached};
    }
    // "... then the visible entries sorted by FAT name" (in byte order).
    std::vector<std::pair<std::string, std::vector<std::string>>> below;
    for (const auto& [fatName, found] : shown) {
        const fs::path target = resolver.HostPath(found.second);
        const bool isFolder = fs::is_directory(target);
        folder.entries.push_back({fatName, isFolder, isFolder ? 0 : fs::file_size(target), DosTime(target), target});
        if (isFolder && path.size() + 1 + fatName.size() <= LongestFolderPath) {
            below.emplace_back(fatName, found.second);
        } else if (isFolder) {
            folder.entries.pop_back();
        }
    }
    folders->push_back(folder);
    for (const auto& [fatName, reached] : below) {
        List(resolver, reached, path + "\\" + fatName, folders);
    }
}

}  // namespace

std::vector<CardRulesFolder> CardByItsRules(const fs::path& card)
{
    Resolver resolver(card);
    std::vector<CardRulesFolder> folders;
    List(resolver, {}, "", &folders);
    return folders;
}

std::vector<CardRulesFolder> EachFolderOnce(const fs::path& cardFolder, const std::vector<CardRulesFolder>& card)
{
    // A host folder is known by its device and inode, whatever name or link led to it.
    const auto identity = [](const fs::path& host, std::pair<dev_t, ino_t>* id) {
        struct stat info {};
        if (::stat(host.c_str(), &info) != 0) {
            return false;
        }
        *id = {info.st_dev, info.st_ino};
        return true;
    };
    std::map<std::string, const CardRulesFolder*> byPath;
    for (const CardRulesFolder& folder : card) {
        byPath[folder.path] = &folder;
    }
    std::set<std::pair<dev_t, ino_t>> met;
    std::set<std::string> kept{""};
    std::map<std::string, std::set<std::string>> leftOut;  // folder path: its entries left out
    std::pair<dev_t, ino_t> root;
    if (identity(cardFolder, &root)) {
        met.insert(root);
    }
    std::vector<std::string> queue{""};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const auto found = byPath.find(queue[at]);
        if (found == byPath.end()) {
            continue;
        }
        for (const CardRulesEntry& entry : found->second->entries) {
            if (!entry.folder || entry.name == "." || entry.name == "..") {
                continue;
            }
            const std::string path = queue[at] + "\\" + entry.name;
            std::pair<dev_t, ino_t> id;
            if (!identity(entry.host, &id) || !met.insert(id).second) {
                leftOut[queue[at]].insert(entry.name);
                continue;
            }
            kept.insert(path);
            queue.push_back(path);
        }
    }
    std::vector<CardRulesFolder> once;
    for (const CardRulesFolder& folder : card) {
        if (kept.count(folder.path) == 0) {
            continue;
        }
        CardRulesFolder shown{folder.path, {}};
        for (const CardRulesEntry& entry : folder.entries) {
            if (!(entry.folder && leftOut[folder.path].count(entry.name) != 0)) {
                shown.entries.push_back(entry);
            }
        }
        once.push_back(std::move(shown));
    }
    return once;
}

}  // namespace test
