#include "sim/card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <system_error>
#include <utility>

#include "sim/active.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t AttributeDirectory = 0x10;
constexpr std::uint8_t AttributeArchive = 0x20;

// Where the search state sits in the reserved bytes of a DosFindBlock.
constexpr std::size_t StateDrive = 0;      // drive + 1; 0 marks a block that holds no search
constexpr std::size_t StatePattern = 1;    // 11 bytes, the pattern in FAT form
constexpr std::size_t StateMask = 12;      // the attribute mask's low byte
constexpr std::size_t StateIndex = 13;     // 16-bit: the next entry to look at
constexpr std::size_t StateDirectory = 15; // 16-bit: which directory is searched
constexpr std::size_t StateSerial = 17;    // 32-bit: which card started the search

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

// The characters that DOS accepts in a FAT name, besides letters and digits.
bool IsFatNameChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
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

// The 8.3 alias that a FAT card holds beside a long name, made as the writers of long names make
// it: upper case, blanks and all dots but the last dropped, characters that 8.3 does not allow as
// "_", the name cut to leave room for a numeric tail "~N" and the extension to 3 characters,
// and the lowest N that no name of the folder has yet. Empty when nothing of the name is left.
std::string AliasFor(const std::string& hostName, const std::set<std::string>& taken)
{
    std::string name;
    for (const char c : Upper(hostName)) {
        if (c != ' ') {
            name += c;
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
            extension += extension.size() < 3 ? std::string(1, c) : std::string();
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

// The FAT name of each host name of a folder, in the host names' byte order: its upper case when
// that fits 8.3 (host names that differ only in case share it), else an alias; aliases go to the
// long names in byte order. A long name of which nothing is left has none.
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
            names.emplace_back(hostName, name);
        }
    }
    return names;
}

// A name or pattern in the 11-character form of a FAT directory entry: the name field padded with
// blanks to 8, the extension to 3. In a pattern "*" fills the rest of its field with "?", and
// characters beyond a field's width are dropped, as DOS does.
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

// "?" takes any character, the padding blank included, so "IMG_????" also takes "IMG_12"; every
// other position must be equal.
bool FatFormMatches(const std::string& pattern, const std::string& name)
{
    for (std::size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool IsInside(const fs::path& root, const fs::path& resolved)
{
    auto rootPart = root.begin();
    auto part = resolved.begin();
    for (; rootPart != root.end(); ++rootPart, ++part) {
        if (part == resolved.end() || *part != *rootPart) {
            return false;
        }
    }
    return true;
}

void DosTimeOf(std::time_t when, std::uint16_t* time, std::uint16_t* date)
{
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

void PutWord(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void PutLong(std::uint8_t* at, std::uint32_t value)
{
    PutWord(at, static_cast<std::uint16_t>(value));
    PutWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t GetLong(const std::uint8_t* at)
{
    return GetWord(at) | static_cast<std::uint32_t>(GetWord(at + 2)) << 16;
}

// A DOS path taken apart after its drive: whether it starts at the root, and its names as
// written, empty ones included (a trailing separator leaves an empty last name).
struct DosPath {
    bool absolute = false;
    std::vector<std::string> names;
};

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// False when the path names a drive that the card is not.
bool SplitDosPath(const char* text, DosPath* path)
{
    if (text[0] != '\0' && text[1] == ':') {
        if (UpperAscii(text[0]) != 'A' + DosDriveD) {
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

std::string ResultText(std::uint16_t result, const std::string& found)
{
    if (result == 0) {
        return found;
    }
    if (result == DosErrorNoMoreFiles) {
        return "none";
    }
    return "error " + std::to_string(result);
}

std::uint32_t NextSerial()
{
    static std::uint32_t serial = 0x4C560000;
    return ++serial;
}

}  // namespace

Card::Card(std::filesystem::path root, Trace* trace) : trace_(trace), serial_(NextSerial())
{
    std::error_code error;
    root_ = fs::canonical(root, error);
    if (error) {
        root_ = std::move(root);
    }
    readable_ = CheckRoot(root_);
}

Card::~Card()
{
    for (OpenFile& file : files_) {
        if (file.fd >= 0) {
            ::close(file.fd);
        }
    }
}

bool Card::CheckRoot(const std::filesystem::path& root, std::string* problem)
{
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    std::string why;
    if (!fs::exists(status)) {
        why = "does not exist";
    } else if (!fs::is_directory(status)) {
        why = "is not a folder";
    } else {
        fs::directory_iterator listing(root, error);
        if (error) {
            why = "cannot be read (" + error.message() + ")";
        }
    }
    if (why.empty()) {
        return true;
    }
    if (problem != nullptr) {
        *problem = "card folder '" + root.string() + "' " + why;
    }
    return false;
}

Card::FolderStamp Card::StampOf(const struct stat& info)
{
    FolderStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    return stamp;
}

bool Card::Resolve(const std::filesystem::path& host, Entry* entry) const
{
    entry->host = host;
    // One lstat tells a link apart and, for anything else, tells all that stat would: a path
    // lookup costs one system call per name, not two.
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        // Followed only where it stays on the card; a dangling link has no canonical form.
        std::error_code error;
        const fs::path target = fs::canonical(host, error);
        if (error || !IsInside(root_, target) || ::stat(target.c_str(), &info) != 0) {
            return false;
        }
        entry->host = target;
    }
    if (S_ISDIR(info.st_mode)) {
        entry->directory = true;
    } else if (!S_ISREG(info.st_mode)) {
        return false;  // devices, pipes and sockets have no place on a FAT card
    }
    // A FAT size field holds 32 bits.
    const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), 0xFFFFFFFFu);
    entry->size = entry->directory ? 0 : static_cast<std::uint32_t>(size);
    DosTimeOf(info.st_mtime, &entry->time, &entry->date);
    entry->stamp = StampOf(info);
    return true;
}

std::vector<Card::Entry> Card::List(const std::filesystem::path& folder) const
{
    std::vector<std::string> hostNames;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    const fs::directory_iterator end;
    for (; !error && listing != end; listing.increment(error)) {
        hostNames.push_back(listing->path().filename().string());
    }
    // Of host names that share a FAT name, the first in byte order that the card shows has it.
    std::map<std::string, Entry> byName;
    for (const auto& [hostName, fatName] : FatNamesOf(hostNames)) {
        Entry entry;
        entry.name = fatName;
        if (byName.count(fatName) == 0 && Resolve(folder / hostName, &entry)) {
            byName.emplace(fatName, std::move(entry));
        }
    }
    std::vector<Entry> entries;
    for (auto& named : byName) {
        entries.push_back(std::move(named.second));
    }
    return entries;
}

bool Card::Lookup(const std::filesystem::path& folder, const std::string& name, Entry* entry,
                  const FolderStamp* folderStamp) const
{
    if (!IsFatName(name)) {
        return false;
    }
    // The same choice as List's: of the host names that can be `name`, the first in byte order
    // that the card shows. The folder's names come from an index; links and types are checked
    // afresh on every lookup.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FolderIndex* index = IndexOf(folder, attempt > 0, folderStamp);
        if (index == nullptr) {
            return false;
        }
        const auto names = index->hostNames.find(name);
        if (names != index->hostNames.end()) {
            for (const std::string& hostName : names->second) {
                Entry found;
                found.name = name;
                if (Resolve(folder / hostName, &found)) {
                    *entry = std::move(found);
                    return true;
                }
            }
        }
    }
    return false;
}

const Card::FolderIndex* Card::IndexOf(const std::filesystem::path& folder, bool fresh,
                                      const FolderStamp* known) const
{
    // A walk has just looked the folder up, and that lookup's stamp is as good as a stat now.
    FolderStamp stamp;
    if (known != nullptr && !fresh) {
        stamp = *known;
    } else {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            return nullptr;
        }
        stamp = StampOf(info);
    }
    FolderIndex& index = folderIndex_[folder.string()];
    const bool same = index.listed && index.stamp.device == stamp.device &&
                      index.stamp.inode == stamp.inode &&
                      index.stamp.modified.tv_sec == stamp.modified.tv_sec &&
                      index.stamp.modified.tv_nsec == stamp.modified.tv_nsec;
    // A folder's time stamp moves in coarse steps, so a name missed or gone is always looked
    // for again in the folder itself.
    if (same && !fresh) {
        return &index;
    }
    index = FolderIndex{};
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    const fs::directory_iterator end;
    std::vector<std::string> hostNames;
    for (; !error && listing != end; listing.increment(error)) {
        hostNames.push_back(listing->path().filename().string());
    }
    if (error) {
        folderIndex_.erase(folder.string());
        return nullptr;
    }
    for (const auto& [hostName, fatName] : FatNamesOf(hostNames)) {
        index.hostNames[fatName].push_back(hostName);
    }
    index.listed = true;
    index.stamp = stamp;
    return &index;
}

bool Card::WalkDirectories(const std::vector<std::string>& names, bool absolute,
                           std::vector<std::string>* dosPath, std::filesystem::path* host,
                           std::optional<FolderStamp>* hostStamp) const
{
    // Each step is kept with its host folder, so that ".." goes back along the path it came by,
    // and with the folder's stamp as its lookup found it, so that the next lookup in it need not
    // ask the host again.
    struct Step {
        std::string name;
        Entry entry;
    };
    std::vector<Step> steps;
    const auto at = [&]() -> const fs::path& { return steps.empty() ? root_ : steps.back().entry.host; };
    const auto atStamp = [&]() -> const FolderStamp* {
        return steps.empty() ? nullptr : &steps.back().entry.stamp;
    };
    if (!absolute) {
        for (const std::string& name : currentDir_) {
            Entry entry;
            if (!Lookup(at(), name, &entry, atStamp()) || !entry.directory) {
                return false;
            }
            steps.push_back(Step{name, std::move(entry)});
        }
    }
    for (const std::string& written : names) {
        if (written.empty()) {
            return false;  // two separators in a row name no folder
        }
        if (written == ".") {
            continue;
        }
        if (written == "..") {
            if (!steps.empty()) {
                steps.pop_back();
            }
            continue;
        }
        const std::string name = Upper(written);
        if (!IsFatName(name)) {
            return false;
        }
        Entry entry;
        if (!Lookup(at(), name, &entry, atStamp()) || !entry.directory) {
            return false;
        }
        steps.push_back(Step{name, std::move(entry)});
    }
    dosPath->clear();
    for (const Step& step : steps) {
        dosPath->push_back(step.name);
    }
    *host = at();
    if (hostStamp != nullptr) {
        *hostStamp = steps.empty() ? std::nullopt : std::optional<FolderStamp>(steps.back().entry.stamp);
    }
    return true;
}

void Card::SetDrive(std::uint8_t drive)
{
    // DOS keeps the current drive when asked for one it does not have.
    if (drive == DosDriveD) {
        currentDrive_ = drive;
    }
    Note([&] { return "DosSetDrive " + std::to_string(drive); });
}

std::uint16_t Card::ChangeDir(const char* path)
{
    std::uint16_t result = DosErrorPathNotFound;
    DosPath parsed;
    if (SplitDosPath(path, &parsed) && (parsed.absolute || !parsed.names.empty())) {
        // A trailing separator names the same folder.
        if (!parsed.names.empty() && parsed.names.back().empty()) {
            parsed.names.pop_back();
        }
        std::vector<std::string> dosPath;
        fs::path host;
        if (WalkDirectories(parsed.names, parsed.absolute, &dosPath, &host)) {
            currentDir_ = std::move(dosPath);
            result = 0;
        }
    }
    Note([&] { return "DosChangeDir " + QuoteDosName(path) + " -> " + std::to_string(result); });
    return result;
}

std::uint16_t Card::SearchDirectoryId(const std::filesystem::path& host)
{
    const auto known = searchDirectoryIds_.find(host.string());
    if (known != searchDirectoryIds_.end()) {
        return known->second;
    }
    if (searchDirectories_.size() > 0xFFFF) {
        Fault("the program searched more directories than the card can tell apart");
    }
    const auto id = static_cast<std::uint16_t>(searchDirectories_.size());
    searchDirectories_.push_back(SearchDirectory{host, {}});
    searchDirectoryIds_.emplace(host.string(), id);
    return id;
}

std::uint16_t Card::NextMatch(DosFindBlock* block)
{
    std::uint8_t* state = block->reserved;
    if (state[StateDrive] != DosDriveD + 1 || GetLong(state + StateSerial) != serial_) {
        return DosErrorNoMoreFiles;
    }
    const std::uint16_t id = GetWord(state + StateDirectory);
    if (id >= searchDirectories_.size()) {
        return DosErrorNoMoreFiles;
    }
    const std::vector<Entry>& entries = searchDirectories_[id].entries;
    const std::string pattern(reinterpret_cast<const char*>(state + StatePattern), 11);
    const std::uint8_t mask = state[StateMask];
    for (std::size_t index = GetWord(state + StateIndex); index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        if ((entry.directory && (mask & AttributeDirectory) == 0) ||
            !FatFormMatches(pattern, FatForm(entry.name))) {
            continue;
        }
        PutWord(state + StateIndex, static_cast<std::uint16_t>(index + 1));
        block->attribute = entry.directory ? AttributeDirectory : AttributeArchive;
        block->time = entry.time;
        block->date = entry.date;
        block->size = entry.size;
        std::memset(block->name, 0, sizeof block->name);
        const std::size_t length = std::min(entry.name.size(), sizeof block->name - 1);
        std::memcpy(block->name, entry.name.data(), length);
        return 0;
    }
    const std::size_t end = std::min<std::size_t>(entries.size(), 0xFFFF);
    PutWord(state + StateIndex, static_cast<std::uint16_t>(end));
    return DosErrorNoMoreFiles;
}

std::uint16_t Card::FindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    ++counters_.findCalls;
    std::memset(block->reserved, 0, sizeof block->reserved);
    std::uint16_t result = DosErrorPathNotFound;
    DosPath parsed;
    if (SplitDosPath(pattern, &parsed)) {
        std::string last;
        if (!parsed.names.empty()) {
            last = parsed.names.back();
            parsed.names.pop_back();
        }
        std::vector<std::string> dosPath;
        fs::path host;
        if (WalkDirectories(parsed.names, parsed.absolute, &dosPath, &host)) {
            const std::uint16_t id = SearchDirectoryId(host);
            SearchDirectory& directory = searchDirectories_[id];
            directory.entries = List(host);
            if (!dosPath.empty()) {
                // Every FAT folder but the root begins with these two entries.
                Entry self;
                self.name = ".";
                self.host = host;
                self.directory = true;
                Entry parent = self;
                parent.name = "..";
                directory.entries.insert(directory.entries.begin(), {self, parent});
            }
            std::uint8_t* state = block->reserved;
            state[StateDrive] = DosDriveD + 1;
            const std::string form = FatForm(last);
            std::memcpy(state + StatePattern, form.data(), 11);
            state[StateMask] = static_cast<std::uint8_t>(attributes);
            PutWord(state + StateIndex, 0);
            PutWord(state + StateDirectory, id);
            PutLong(state + StateSerial, serial_);
            result = NextMatch(block);
        }
    }
    Note([&] {
        return "DosFindFirst " + QuoteDosName(pattern) + " " + std::to_string(attributes) + " -> " +
               ResultText(result, QuoteDosName(block->name, sizeof block->name));
    });
    return result;
}

std::uint16_t Card::FindNext(DosFindBlock* block)
{
    ++counters_.findCalls;
    const std::uint16_t result = NextMatch(block);
    Note([&] {
        return "DosFindNext -> " + ResultText(result, QuoteDosName(block->name, sizeof block->name));
    });
    return result;
}

std::uint16_t Card::Open(const char* path, std::uint16_t* handle)
{
    std::uint16_t result = DosErrorFileNotFound;
    std::size_t slot = 0;
    while (slot < MaxOpenFiles && files_[slot].fd >= 0) {
        ++slot;
    }
    DosPath parsed;
    if (slot == MaxOpenFiles) {
        result = DosErrorNoHandle;
    } else if (!SplitDosPath(path, &parsed) || parsed.names.empty()) {
        result = DosErrorPathNotFound;
    } else {
        const std::string name = Upper(parsed.names.back());
        parsed.names.pop_back();
        std::vector<std::string> dosPath;
        fs::path host;
        std::optional<FolderStamp> hostStamp;
        if (!WalkDirectories(parsed.names, parsed.absolute, &dosPath, &host, &hostStamp)) {
            result = DosErrorPathNotFound;
        } else if (name == "." || name == "..") {
            result = DosErrorAccessDenied;
        } else if (IsFatName(name)) {
            Entry entry;
            const bool found = Lookup(host, name, &entry, hostStamp ? &*hostStamp : nullptr);
            if (found && entry.directory) {
                result = DosErrorAccessDenied;  // DOS refuses to open a folder as a file
            } else if (found) {
                // The entry's path has no links left in it; O_NOFOLLOW refuses one put there since.
                const int fd = ::open(entry.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                struct stat info {};
                if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                    files_[slot].fd = fd;
                    files_[slot].position = 0;
                    *handle = static_cast<std::uint16_t>(FirstHandle + slot);
                    ++counters_.opens;
                    result = 0;
                } else {
                    result = (fd < 0 && errno == EACCES) ? DosErrorAccessDenied : DosErrorFileNotFound;
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            }
        }
    }
    Note([&] {
        return "DosOpen " + QuoteDosName(path) + " -> " +
               (result == 0 ? std::to_string(*handle) : "error " + std::to_string(result));
    });
    return result;
}

Card::OpenFile* Card::FileOf(std::uint16_t handle)
{
    if (handle < FirstHandle || handle >= FirstHandle + MaxOpenFiles) {
        return nullptr;
    }
    OpenFile& file = files_[handle - FirstHandle];
    return file.fd >= 0 ? &file : nullptr;
}

std::uint16_t Card::Seek(std::uint16_t handle, std::uint32_t offset)
{
    std::uint16_t result = DosErrorBadHandle;
    OpenFile* file = FileOf(handle);
    if (file != nullptr) {
        // DOS lets the position go beyond the end; only a read finds out.
        file->position = offset;
        ++counters_.seeks;
        result = 0;
    }
    Note([&] {
        return "DosSeek " + std::to_string(handle) + " " + std::to_string(offset) + " -> " +
               std::to_string(result);
    });
    return result;
}

std::uint16_t Card::Read(std::uint16_t handle, void* buffer, std::uint16_t size,
                         std::uint16_t* bytesRead)
{
    std::uint16_t result = DosErrorBadHandle;
    OpenFile* file = FileOf(handle);
    if (file != nullptr) {
        // A FAT file ends at 4 GiB - 1, and so does the 32-bit position.
        const std::uint32_t room = 0xFFFFFFFFu - file->position;
        const std::size_t wanted = std::min<std::uint32_t>(size, room);
        // One read of exactly the asked size, unbuffered: what the program asks is what the
        // card delivers, so counting and timing the program's reads means something.
        ssize_t got = 0;
        do {
            got = ::pread(file->fd, buffer, wanted, static_cast<off_t>(file->position));
        } while (got < 0 && errno == EINTR);
        if (got >= 0) {
            file->position += static_cast<std::uint32_t>(got);
            *bytesRead = static_cast<std::uint16_t>(got);
            ++counters_.reads;
            counters_.bytesRead += static_cast<std::uint64_t>(got);
            result = 0;
        } else {
            result = DosErrorAccessDenied;
        }
    }
    Note([&] {
        return "DosRead " + std::to_string(handle) + " " + std::to_string(size) + " -> " +
               (result == 0 ? std::to_string(*bytesRead) : "error " + std::to_string(result));
    });
    return result;
}

void Card::Close(std::uint16_t handle)
{
    OpenFile* file = FileOf(handle);
    if (file != nullptr) {
        ::close(file->fd);
        file->fd = -1;
        file->position = 0;
    }
    Note([&] { return "DosClose " + std::to_string(handle); });
}

std::string Card::CurrentDirectory() const
{
    std::string text = "D:\\";
    for (std::size_t i = 0; i < currentDir_.size(); ++i) {
        text += (i == 0 ? "" : "\\") + currentDir_[i];
    }
    return text;
}

std::size_t Card::OpenFiles() const
{
    return static_cast<std::size_t>(std::count_if(std::begin(files_), std::end(files_),
                                                  [](const OpenFile& file) { return file.fd >= 0; }));
}

}  // namespace sim

namespace {

sim::Card& ActiveCard(const char* call)
{
    sim::Card* card = sim::ActiveScope<sim::Card>::Current();
    if (card == nullptr) {
        const std::string what = std::string("the program called ") + call + ", but no card is mounted";
        sim::Fault(what.c_str());
    }
    return *card;
}

}  // namespace

void DosSetDrive(std::uint8_t drive)
{
    ActiveCard("DosSetDrive").SetDrive(drive);
}

std::uint16_t DosChangeDir(const char* path)
{
    return ActiveCard("DosChangeDir").ChangeDir(path);
}

std::uint16_t DosFindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    return ActiveCard("DosFindFirst").FindFirst(pattern, attributes, block);
}

std::uint16_t DosFindNext(DosFindBlock* block)
{
    return ActiveCard("DosFindNext").FindNext(block);
}

std::uint16_t DosOpen(const char* path, std::uint16_t* handle)
{
    return ActiveCard("DosOpen").Open(path, handle);
}

std::uint16_t DosSeek(std::uint16_t handle, std::uint32_t offset)
{
    return ActiveCard("DosSeek").Seek(handle, offset);
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t size,
                      std::uint16_t* bytesRead)
{
    return ActiveCard("DosRead").Read(handle, buffer, size, bytesRead);
}

void DosClose(std::uint16_t handle)
{
    ActiveCard("DosClose").Close(handle);
}
