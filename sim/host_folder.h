// The host folder that stands in for the card, seen as a FAT card shows it: which of its names
// are visible and what each is, looked up without regard to case through an index of each
// folder's names that is kept for as long as the folder does not change. sim::Card answers DOS
// from this view; it knows nothing of the host's own calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/fat_names.h"

struct stat;  // the host's file status, <sys/stat.h>

namespace sim {

class HostFolder {
public:
    // What opening a name of a folder found.
    enum class Opened {
        File,     // a plain file, now open
        Folder,   // a folder, which cannot be opened as a file
        Denied,   // a plain file that the host would not open
        Missing,  // nothing visible by that name
    };

    // A folder of the card that a walk reached; good until the next walk.
    class Place;

    // Views `root` (resolved once, here) as the card. A root that does not exist or cannot be
    // read is an empty card.
    explicit HostFolder(const std::filesystem::path& root);
    ~HostFolder();
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    // Whether `root` is a folder that can be listed. On false, `problem` (if given) gets one line
    // that says why, without a trailing newline.
    static bool CheckRoot(const std::filesystem::path& root, std::string* problem = nullptr);

    // Follows `names` (as written: ".", ".." and names in any case) from the root, or from the
    // folder that the FAT names `from` lead to. ".." goes back along the path it came by and
    // stops at the root. Null when a name is not a visible folder; otherwise `dosPath` gets the
    // FAT names of the folder reached, from the root.
    const Place* WalkDirectories(const std::vector<std::string>* from, const std::vector<std::string>& names,
                                 std::vector<std::string>* dosPath);

    // The visible entries of a folder, sorted by FAT name.
    std::vector<FatEntry> List(const Place& folder);

    // Opens the visible entry `name` (upper case) of a folder for reading; on File, `fd` gets
    // the host descriptor, which the caller closes.
    Opened Open(const Place& folder, const std::string& name, int* fd);

private:
    // Which host folder it is and when it last changed: what tells a folder's index is current.
    struct FolderStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const FolderStamp& other) const
        {
            return device == other.device && inode == other.inode && seconds == other.seconds &&
                   nanoseconds == other.nanoseconds;
        }
    };
    static FolderStamp StampOf(const struct ::stat& info);
    // A visible entry with where it lies on the host, links resolved.
    struct Found {
        FatEntry entry;
        std::filesystem::path host;
        FolderStamp stamp;  // of `host`, as Resolve found it
    };
    // The host names of a folder by FAT name, as of the folder's last change.
    struct FolderIndex {
        bool listed = false;
        FolderStamp stamp;
        std::map<std::string, std::vector<std::string>> hostNames;
    };

    // Fills `found` for the host path; false when the card does not show it.
    bool Resolve(const std::filesystem::path& host, Found* found) const;
    // The visible entry of a host folder whose FAT name is `name` (upper case), as List has it.
    // `folderStamp`, when given, is the folder's stamp as a lookup just found it.
    bool Lookup(const std::filesystem::path& folder, const std::string& name, Found* found,
                const FolderStamp* folderStamp = nullptr);
    // The folder's index, listed again when the folder changed or when `fresh` is set. A
    // `known` stamp stands for the folder's own when the index need not be listed afresh.
    const FolderIndex* IndexOf(const std::filesystem::path& folder, bool fresh,
                               const FolderStamp* known = nullptr);

    std::filesystem::path root_;
    std::map<std::string, FolderIndex> folderIndex_;
    std::unique_ptr<Place> walked_;
};

}  // namespace sim
