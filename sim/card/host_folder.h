// The host folder that stands in for the card, seen as a FAT card shows it: which of its names
// are visible and what each is, looked up without regard to case through an index of each
// folder's names that is kept for as long as the folder does not change. sim::Card answers DOS
// from this view; it knows nothing of the host's own calls.
//
// Nothing outside the card folder is reachable, whatever changes on the host while the program
// runs: every name is opened by the confined walk (sim/card/confined_walk.h). A name is opened
// only to name it (O_PATH) and looked at; a plain file is then opened for reading through that
// descriptor (where /proc cannot reopen it, by its name again, kept only when it is the file
// looked at), so that nothing else, a device least of all, is ever opened. A folder that was checked keeps its descriptor while its name still
// leads to it (one status call a step), so that a photo read walks its path at the cost of a
// path lookup. The card folder itself is looked up by its path on every walk: when the path
// names nothing, the card is an empty drive; when it names another folder, that folder is taken
// up and everything held of the old one is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/card/descriptor.h"
#include "sim/card/fat_names.h"

namespace sim {

// A host folder by its device and inode.
struct HostFolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator<(const HostFolderId& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

class HostFolder {
public:
    // What opening a name of a folder found.
    enum class Opened {
        File,     // a plain file, now open
        Folder,   // a folder, which cannot be opened as a file
        Denied,   // a plain file that the host would not open
        Missing,  // nothing visible by that name
    };

    // A folder of the card that a walk reached, with the index of its names; good until the
    // next walk.
    class Folder;

    // A plain file of the card, open for reading; it closes when it goes.
    class File {
    public:
        File() = default;

        bool IsOpen() const { return fd_.Open(); }
        // One host read of up to `size` bytes at `offset`: the bytes that arrived, or -1 when the
        // host fails the read.
        long ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;
        void Close() { fd_.Reset(); }

    private:
        friend class HostFolder;
        explicit File(int fd) : fd_(fd) {}
        Descriptor fd_;
    };

    // Views `root` (the path as given, followed afresh on every walk; a relative one from the
    // folder that is current now) as the card. A root that does not exist or cannot be read is
    // an empty card.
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
    Folder* WalkDirectories(const std::vector<std::string>* from, const std::vector<std::string>& names,
                           std::vector<std::string>* dosPath);

    // The visible entries of a folder, sorted by FAT name, as it holds them now.
    std::vector<FatEntry> List(Folder& folder);

    // Which host folder a folder of the card is, however it was reached: the same for a
    // folder and for every link that leads to it.
    HostFolderId Identity(const Folder& folder) const;

    // Opens the visible entry `name` (upper case) of a folder for reading; on File, `file` holds
    // the plain file.
    Opened Open(Folder& folder, const std::string& name, File* file);

    // Counts the times that the card folder was found gone, back or replaced by another: what
    // was listed under another count belongs to a card that is no longer there.
    std::uint64_t Generation() const { return generation_; }

private:
    struct FolderIndex;

    // The card folder as its path names it now.
    Folder& CurrentRoot();
    // The visible folder `name` (upper case) of `parent`, checked afresh; null when the name is
    // not a visible folder.
    Folder* Child(Folder& parent, const std::string& name);
    // Whether `child`, held from an earlier walk, is still what its name in `parent` leads to.
    bool StillThere(Folder& parent, Folder& child);
    // The host names of `folder` by FAT name, listed again when the folder changed or when
    // `fresh` is set.
    const FolderIndex* IndexOf(Folder& folder, bool fresh);

    std::filesystem::path rootPath_;  // as given
    Descriptor startFolder_;          // where a relative rootPath_ starts; none for an absolute one
    std::filesystem::path absoluteRoot_;  // rootPath_ from the system's root, empty if unknown
    // The card folder's own path, by name, as links outside the card may spell it.
    std::vector<std::vector<std::string>> rootSpellings_;
    std::unique_ptr<Folder> root_;
    std::size_t heldFolders_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace sim
