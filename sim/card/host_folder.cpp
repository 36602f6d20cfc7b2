#include "sim/card/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <utility>

#include "sim/card/card_stop.h"
#include "sim/card/confined_walk.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// Which host folder it is and when it last changed: what tells a folder's index is current.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};

    bool SameFolder(const struct stat& info) const { return device == info.st_dev && inode == info.st_ino; }
    bool operator==(const FolderStamp& other) const
    {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FolderStamp StampOf(const struct stat& info)
{
    FolderStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    return stamp;
}

// Folders whose descriptors stay open between walks; beyond this many, all are let go.
constexpr std::size_t MaxHeldFolders = 256;

// Whether a listing's type says that the name is something that is never opened: opening a
// device can do things of its own.
bool NeverOpened(unsigned char type)
{
    return type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK;
}

}  // namespace

// The host names of a folder by FAT name, as of the folder's last change.
struct HostFolder::FolderIndex {
    struct HostName {
        std::string name;
        unsigned char type = DT_UNKNOWN;  // as the listing gave it
        bool operator<(const HostName& other) const { return name < other.name; }
    };
    bool listed = false;
    FolderStamp stamp;
    std::map<std::string, std::vector<HostName>> hostNames;
};

class HostFolder::Folder {
public:
    Descriptor fd;                   // O_PATH, checked to lie in the card; closed: a card gone
    FolderStamp stamp;               // as the latest walk found it
    std::string hostName;            // its name in the folder before it
    bool linked = false;             // reached through a link
    std::vector<std::string> chain;  // host names from the card folder to it, links resolved
    FolderIndex index;
    std::map<std::string, std::unique_ptr<Folder>> children;  // by FAT name
};

HostFolder::HostFolder(const std::filesystem::path& root) : rootPath_(root), root_(std::make_unique<Folder>())
{
    // A relative path is looked up from the folder that is current now, by its descriptor: the
    // path as given works however long the absolute path of that folder has grown.
    if (root.is_relative()) {
        startFolder_.Reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    std::error_code error;
    absoluteRoot_ = fs::absolute(root, error);
    CurrentRoot();
}

HostFolder::~HostFolder() = default;

bool HostFolder::CheckRoot(const std::filesystem::path& root, std::string* problem)
{
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    std::string why;
    if (status.type() == fs::file_type::not_found) {
        why = "does not exist";
    } else if (error) {
        why = "cannot be reached (" + error.message() + ")";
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

HostFolder::Folder& HostFolder::CurrentRoot()
{
    // One stat of the path as given tells whether it still names the folder held: the status
    // that the root's index needs in any case.
    const int from = startFolder_.Open() ? startFolder_.Get() : AT_FDCWD;
    struct stat info {};
    const bool there = ::fstatat(from, rootPath_.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
    if (there && root_->fd.Open() && root_->stamp.SameFolder(info)) {
        root_->stamp = StampOf(info);
        return *root_;
    }
    if (!there && !root_->fd.Open() && generation_ != 0) {
        return *root_;  // still gone
    }
    // Gone, back or another folder: nothing held of the old one stays.
    ++generation_;
    root_ = std::make_unique<Folder>();
    heldFolders_ = 0;
    rootSpellings_.clear();
    if (there) {
        Descriptor fd(::openat(from, rootPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat held {};
        if (fd.Open() && ::fstat(fd.Get(), &held) == 0) {
            root_->fd = std::move(fd);
            root_->stamp = StampOf(held);
            std::error_code error;
            for (const fs::path& spelling : {absoluteRoot_.lexically_normal(), fs::canonical(absoluteRoot_, error)}) {
                std::vector<std::string> names = NamesOf(spelling.string());
                if (!names.empty() && names.back() == ".") {
                    names.pop_back();
                }
                if (!spelling.empty()) {
                    rootSpellings_.push_back(std::move(names));
                }
            }
        }
    }
    return *root_;
}

const HostFolder::FolderIndex* HostFolder::IndexOf(Folder& folder, bool fresh)
{
    FolderIndex& index = folder.index;
    // A folder's time stamp moves in coarse steps, so a name missed or gone is always looked
    // for again in the folder itself.
    if (index.listed && index.stamp == folder.stamp && !fresh) {
        return &index;
    }
    index = FolderIndex{};
    if (!folder.fd.Open()) {
        return nullptr;
    }
    // "." of the folder's own descriptor: the folder checked, whatever its name leads to now.
    Descriptor listing(::openat(folder.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* stream = listing.Open() ? ::fdopendir(listing.Get()) : nullptr;
    if (stream == nullptr) {
        return nullptr;
    }
    listing.Release();
    errno = 0;
    std::map<std::string, unsigned char> types;  // host name -> d_type
    while (const dirent* entry = ::readdir(stream)) {
        if (CardGivenUp()) {
            ::closedir(stream);
            return nullptr;
        }
        const std::string hostName = entry->d_name;
        if (hostName != "." && hostName != "..") {
            types.emplace(hostName, entry->d_type);
        }
    }
    const bool complete = errno == 0;
    ::closedir(stream);
    if (!complete) {
        return nullptr;
    }
    std::vector<std::string> hostNames;
    for (const auto& named : types) {
        hostNames.push_back(named.first);
    }
    // In byte order, so that of host names that share a FAT name the first comes first.
    for (const auto& [hostName, fatName] : FatNamesOf(std::move(hostNames))) {
        index.hostNames[fatName].push_back(FolderIndex::HostName{hostName, types[hostName]});
    }
    // The walk's stamp was taken before the listing: a change in between lists again next time.
    index.listed = true;
    index.stamp = folder.stamp;
    return &index;
}

bool HostFolder::StillThere(Folder& parent, Folder& child)
{
    struct stat info {};
    if (!child.linked) {
        // The name still leads to the folder held, not to a link or another folder put there.
        if (::fstatat(parent.fd.Get(), child.hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || !child.stamp.SameFolder(info)) {
            return false;
        }
        child.stamp = StampOf(info);
        return true;
    }
    WalkCache cache;
    const Reached again = OpenInsideCard(CardRoot{root_->fd.Get(), &rootSpellings_, &cache}, parent.fd.Get(),
                                         parent.chain, child.hostName, O_PATH);
    if (!again.fd.Open() || !S_ISDIR(again.info.st_mode) || !child.stamp.SameFolder(again.info)) {
        return false;
    }
    child.stamp = StampOf(again.info);
    return true;
}

HostFolder::Folder* HostFolder::Child(Folder& parent, const std::string& name)
{
    // The same choice as List's: of the host names that can be `name`, the first in byte order
    // that the card shows. A folder held from an earlier walk costs one status call to check.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FolderIndex* index = IndexOf(parent, attempt > 0);
        if (index == nullptr) {
            return nullptr;
        }
        const auto names = index->hostNames.find(name);
        if (names == index->hostNames.end()) {
            continue;
        }
        for (const FolderIndex::HostName& hostName : names->second) {
            const auto held = parent.children.find(name);
            if (held != parent.children.end()) {
                if (held->second->hostName == hostName.name && StillThere(parent, *held->second)) {
                    return held->second.get();
                }
                parent.children.erase(held);
            }
            WalkCache cache;
            Reached reached = OpenInsideCard(CardRoot{root_->fd.Get(), &rootSpellings_, &cache}, parent.fd.Get(),
                                             parent.chain, hostName.name, O_PATH);
            if (!reached.fd.Open() || (!S_ISDIR(reached.info.st_mode) && !S_ISREG(reached.info.st_mode))) {
                continue;  // nothing there, or nothing a FAT card holds
            }
            if (!S_ISDIR(reached.info.st_mode)) {
                return nullptr;  // a plain file by that name
            }
            auto child = std::make_unique<Folder>();
            child->fd = std::move(reached.fd);
            child->stamp = StampOf(reached.info);
            child->hostName = hostName.name;
            child->linked = reached.linked;
            child->chain = std::move(reached.chain);
            ++heldFolders_;
            return (parent.children[name] = std::move(child)).get();
        }
    }
    return nullptr;
}

HostFolder::Folder* HostFolder::WalkDirectories(const std::vector<std::string>* from,
                                               const std::vector<std::string>& names,
                                               std::vector<std::string>* dosPath)
{
    Folder& root = CurrentRoot();
    if (heldFolders_ > MaxHeldFolders) {
        root.children.clear();
        heldFolders_ = 0;
    }
    // Each step is kept, so that ".." goes back along the path it came by.
    std::vector<std::pair<std::string, Folder*>> steps;
    const auto at = [&]() -> Folder& { return steps.empty() ? root : *steps.back().second; };
    const auto enter = [&](const std::string& name) {
        Folder* child = Child(at(), name);
        if (child != nullptr) {
            steps.emplace_back(name, child);
        }
        return child != nullptr;
    };
    if (from != nullptr) {
        for (const std::string& name : *from) {
            if (!enter(name)) {
                return nullptr;
            }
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
        if (!IsFatName(name) || !enter(name)) {
            return nullptr;
        }
    }
    dosPath->clear();
    for (const auto& step : steps) {
        dosPath->push_back(step.first);
    }
    return &at();
}

std::vector<FatEntry> HostFolder::List(Folder& folder)
{
    std::vector<FatEntry> entries;
    const FolderIndex* index = IndexOf(folder, true);
    if (index == nullptr) {
        return entries;
    }
    // Every link of the folder is followed: what one walked, the next need not walk again.
    WalkCache cache;
    const CardRoot card{root_->fd.Get(), &rootSpellings_, &cache};
    for (const auto& names : index->hostNames) {
        if (CardGivenUp()) {
            break;
        }
        if (!IsFatName(names.first)) {
            continue;
        }
        for (const FolderIndex::HostName& hostName : names.second) {
            // One status call tells a plain file or a folder; only a link is opened, to follow it.
            struct stat info {};
            if (::fstatat(folder.fd.Get(), hostName.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                const Reached target = OpenInsideCard(card, folder.fd.Get(), folder.chain, hostName.name, O_PATH);
                if (!target.fd.Open()) {
                    continue;
                }
                info = target.info;
            }
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
                continue;  // devices, pipes and sockets have no place on a FAT card
            }
            FatEntry entry;
            entry.name = names.first;
            entry.directory = S_ISDIR(info.st_mode);
            // A FAT size field holds 32 bits.
            const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), 0xFFFFFFFFu);
            entry.size = entry.directory ? 0 : static_cast<std::uint32_t>(size);
            DosTimeOf(info.st_mtim.tv_sec, &entry.time, &entry.date);
            entries.push_back(std::move(entry));
            break;
        }
    }
    return entries;
}

HostFolderId HostFolder::Identity(const Folder& folder) const
{
    return HostFolderId{static_cast<std::uint64_t>(folder.stamp.device), static_cast<std::uint64_t>(folder.stamp.inode)};
}

long HostFolder::File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const
{
    ssize_t got = 0;
    do {
        got = ::pread(fd_.Get(), buffer, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

HostFolder::Opened HostFolder::Open(Folder& folder, const std::string& name, File* file)
{
    if (!IsFatName(name)) {
        return Opened::Missing;
    }
    WalkCache cache;
    const CardRoot card{root_->fd.Get(), &rootSpellings_, &cache};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FolderIndex* index = IndexOf(folder, attempt > 0);
        if (index == nullptr) {
            return Opened::Missing;
        }
        const auto names = index->hostNames.find(name);
        if (names == index->hostNames.end()) {
            continue;
        }
        for (const FolderIndex::HostName& hostName : names->second) {
            if (NeverOpened(hostName.type)) {
                continue;
            }
            // Named first and looked at, then opened for reading only if it is a plain file.
            const Reached reached = OpenInsideCard(card, folder.fd.Get(), folder.chain, hostName.name, O_PATH);
            if (!reached.fd.Open()) {
                if (reached.error == EACCES) {
                    return Opened::Denied;
                }
                continue;
            }
            if (S_ISDIR(reached.info.st_mode)) {
                return Opened::Folder;
            }
            if (!S_ISREG(reached.info.st_mode)) {
                continue;
            }
            Descriptor opened = OpenForReading(card, folder.fd.Get(), folder.chain, hostName.name, reached);
            if (!opened.Open()) {
                if (errno == EACCES) {
                    return Opened::Denied;
                }
                continue;
            }
            *file = File(opened.Release());
            return Opened::File;
        }
    }
    return Opened::Missing;
}

}  // namespace sim
