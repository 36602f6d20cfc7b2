#include "sim/host_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "sim/fat_names.h"

namespace sim {

namespace fs = std::filesystem;

class HostFolder::Place {
public:
    fs::path host;
    // The folder's stamp as the walk's lookup found it; empty for the root.
    std::optional<FolderStamp> stamp;
};

namespace {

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

}  // namespace

HostFolder::HostFolder(const std::filesystem::path& root) : walked_(std::make_unique<Place>())
{
    std::error_code error;
    root_ = fs::canonical(root, error);
    if (error) {
        root_ = root;
    }
}

HostFolder::~HostFolder() = default;

bool HostFolder::CheckRoot(const std::filesystem::path& root, std::string* problem)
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
        *problem = "card folder " + root.string() + " " + why;
    }
    return false;
}

HostFolder::FolderStamp HostFolder::StampOf(const struct stat& info)
{
    FolderStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.seconds = info.st_mtim.tv_sec;
    stamp.nanoseconds = info.st_mtim.tv_nsec;
    return stamp;
}

bool HostFolder::Resolve(const std::filesystem::path& host, Found* found) const
{
    found->host = host;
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
        found->host = target;
    }
    FatEntry& entry = found->entry;
    if (S_ISDIR(info.st_mode)) {
        entry.directory = true;
    } else if (!S_ISREG(info.st_mode)) {
        return false;  // devices, pipes and sockets have no place on a FAT card
    }
    // A FAT size field holds 32 bits.
    const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), 0xFFFFFFFFu);
    entry.size = entry.directory ? 0 : static_cast<std::uint32_t>(size);
    DosTimeOf(info.st_mtime, &entry.time, &entry.date);
    found->stamp = StampOf(info);
    return true;
}

std::vector<FatEntry> HostFolder::List(const Place& folder)
{
    std::vector<std::pair<std::string, FatEntry>> found;  // host name, entry
    std::error_code error;
    fs::directory_iterator listing(folder.host, error);
    const fs::directory_iterator end;
    for (; !error && listing != end; listing.increment(error)) {
        const std::string hostName = listing->path().filename().string();
        Found item;
        item.entry.name = Upper(hostName);
        if (IsFatName(item.entry.name) && Resolve(listing->path(), &item)) {
            found.emplace_back(hostName, std::move(item.entry));
        }
    }
    // Of host names that differ only in case, the first in byte order is the FAT name's.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second.name != b.second.name ? a.second.name < b.second.name : a.first < b.first;
    });
    std::vector<FatEntry> entries;
    for (auto& item : found) {
        if (entries.empty() || entries.back().name != item.second.name) {
            entries.push_back(std::move(item.second));
        }
    }
    return entries;
}

bool HostFolder::Lookup(const std::filesystem::path& folder, const std::string& name, Found* found,
                        const FolderStamp* folderStamp)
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
                Found item;
                item.entry.name = name;
                if (Resolve(folder / hostName, &item)) {
                    *found = std::move(item);
                    return true;
                }
            }
        }
    }
    return false;
}

const HostFolder::FolderIndex* HostFolder::IndexOf(const std::filesystem::path& folder, bool fresh,
                                                   const FolderStamp* known)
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
    // A folder's time stamp moves in coarse steps, so a name missed or gone is always looked
    // for again in the folder itself.
    if (index.listed && index.stamp == stamp && !fresh) {
        return &index;
    }
    index = FolderIndex{};
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    const fs::directory_iterator end;
    for (; !error && listing != end; listing.increment(error)) {
        const std::string hostName = listing->path().filename().string();
        index.hostNames[Upper(hostName)].push_back(hostName);
    }
    if (error) {
        folderIndex_.erase(folder.string());
        return nullptr;
    }
    for (auto& names : index.hostNames) {
        std::sort(names.second.begin(), names.second.end());
    }
    index.listed = true;
    index.stamp = stamp;
    return &index;
}

const HostFolder::Place* HostFolder::WalkDirectories(const std::vector<std::string>* from,
                                                     const std::vector<std::string>& names,
                                                     std::vector<std::string>* dosPath)
{
    // Each step is kept with its host folder, so that ".." goes back along the path it came by,
    // and with the folder's stamp as its lookup found it, so that the next lookup in it need not
    // ask the host again.
    struct Step {
        std::string name;
        Found found;
    };
    std::vector<Step> steps;
    const auto at = [&]() -> const fs::path& { return steps.empty() ? root_ : steps.back().found.host; };
    const auto atStamp = [&]() -> const FolderStamp* {
        return steps.empty() ? nullptr : &steps.back().found.stamp;
    };
    if (from != nullptr) {
        for (const std::string& name : *from) {
            Found found;
            if (!Lookup(at(), name, &found, atStamp()) || !found.entry.directory) {
                return nullptr;
            }
            steps.push_back(Step{name, std::move(found)});
        }
    }
    for (const std::string& written : names) {
        if (written.empty()) {
            return nullptr;  // two separators in a row name no folder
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
            return nullptr;
        }
        Found found;
        if (!Lookup(at(), name, &found, atStamp()) || !found.entry.directory) {
            return nullptr;
        }
        steps.push_back(Step{name, std::move(found)});
    }
    dosPath->clear();
    for (const Step& step : steps) {
        dosPath->push_back(step.name);
    }
    walked_->host = at();
    walked_->stamp = steps.empty() ? std::nullopt : std::optional<FolderStamp>(steps.back().found.stamp);
    return walked_.get();
}

HostFolder::Opened HostFolder::Open(const Place& folder, const std::string& name, int* fd)
{
    Found found;
    if (!Lookup(folder.host, name, &found, folder.stamp ? &*folder.stamp : nullptr)) {
        return Opened::Missing;
    }
    if (found.entry.directory) {
        return Opened::Folder;
    }
    // The entry's path has no links left in it; O_NOFOLLOW refuses one put there since.
    const int opened = ::open(found.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (opened >= 0 && ::fstat(opened, &info) == 0 && S_ISREG(info.st_mode)) {
        *fd = opened;
        return Opened::File;
    }
    const bool denied = opened < 0 && errno == EACCES;
    if (opened >= 0) {
        ::close(opened);
    }
    return denied ? Opened::Denied : Opened::Missing;
}

}  // namespace sim
