// The camera's memory card on the desktop: a host folder mounted as drive D:, answered through
// the DOS file services of platform/dos.h as DOS answers them on a FAT card.
//
// What the program sees of the folder:
// - Only D: exists. It is the current drive from the start; DosSetDrive to any other drive is
//   ignored, as DOS ignores a drive it does not have, and a path naming another drive fails with
//   error 3 (path not found).
// - Paths use backslashes (forward slashes are taken too, as DOS takes them), the drive letter is
//   optional, and a path is absolute when it starts with a separator, otherwise relative to D:'s
//   current directory. "." and ".." are resolved on the path's own names, inside the card: ".."
//   at the root stays at the root.
// - Names are compared without regard to case and shown in upper case, as FAT stores them. A host
//   name whose upper-case form is a valid 8.3 name (1-8 name characters, optionally a dot and 1-3
//   extension characters, all of them ASCII characters that DOS allows in a name) is its own FAT
//   name. Any other host name is a long name, which DOS sees only by the 8.3 alias that a FAT
//   card holds beside it ("img_0002_at_the_lake.jpg" is "IMG_00~1.JPG"; FatNamesOf in
//   sim/card/fat_names.h): to search, to change-dir and to open. The alias's tail is numbered in the
//   long names' byte order, where a FAT card follows the order of writing. Two host names that
//   differ only in case would be one FAT name; the one that sorts first (byte order) is visible,
//   the other is not. A name that the program writes must fit 8.3 as well: it is not cut to fit.
// - Only plain files and folders are visible, and only a plain file is ever opened for reading:
//   a device or a pipe is looked at, never opened. A symbolic link is followed only when its
//   target, followed name by name, stays inside the mounted folder, with the system's limits (40
//   links in one lookup, a target of at most 4,095 bytes); a link that leads out, or nowhere, or
//   past the limits, is invisible. This holds while the host changes the folder under the
//   program: a name that becomes a link, a pipe or a device between two calls is what it is at
//   the moment it is opened (sim/card/host_folder.h).
// - The mounted folder is the path as given (a relative one from the folder that was current
//   when the card was mounted), looked up again at every call that walks a path.
//   When the path names nothing, D: is an empty drive (its root lists nothing, every path below
//   it is not found); when it names another folder, that folder is the card from then on, and
//   searches begun on the old one end with "no more files".
// - A directory search returns, in this order, "." and ".." (in a folder other than the root,
//   with the directory bit in the mask) and then the visible entries sorted by their FAT name.
//   A FAT card returns its directory order, which depends on the order of writing; name order is
//   the stable stand-in. DosFindFirst lists the folder afresh; DosFindNext goes on through that
//   listing. The search's state lives in the 21 reserved bytes of the caller's
//   DosFindBlock (drive, pattern, mask, directory, position), as DOS keeps it, so any number of
//   searches can be in flight and none needs to be ended. The position holds 16 bits: a search
//   returns at most the first 65,535 entries of a folder (a FAT folder holds at most 65,536) and
//   then ends; it never starts again.
// - Files open read-only; handles start at 5 (0-4 are DOS's standard devices, which the card does
//   not answer), at most MaxOpenFiles at once (error 4 beyond). A seek may go beyond the end;
//   the next read gives 0 bytes. Each DosRead of n bytes is one unbuffered read of n bytes from
//   the host file.
// - With a Trace, each call adds one line (firmware/trace_line.h), paths and names quoted (as they are:
//   a backslash shows once): DosSetDrive 3, DosChangeDir "d:\DCIM" -> 0, DosFindFirst
//   "???CANON" 16 -> "100CANON" (or -> none, -> error 3), DosFindNext -> none, DosOpen "..." -> 5
//   (or -> error 2), DosSeek 5 12 -> 0, DosRead 5 2 -> 2 (or -> error 6), DosClose 5.
// - A test can make any call that answers an error fail with an error of its choice (FailCall),
//   as a card can fail where a host folder does not.
//
// The host folder itself is seen through sim::HostFolder (sim/card/host_folder.h), and the program's
// free Dos* functions reach the card of the innermost ActiveScope<Card> (sim/platform/dos.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "sim/card/fat_names.h"
#include "sim/card/host_folder.h"
#include "sim/camera/trace.h"

namespace sim {

// What the program asked of the card, for tests and benchmarks.
struct CardCounters {
    std::uint64_t opens = 0;      // DosOpen calls that gave a handle
    std::uint64_t seeks = 0;      // DosSeek calls on an open handle
    std::uint64_t reads = 0;      // DosRead calls on an open handle
    std::uint64_t bytesRead = 0;  // bytes that those reads delivered
    std::uint64_t findCalls = 0;  // DosFindFirst and DosFindNext calls
};

class Card {
public:
    // Handles as DOS gives them to a program whose standard devices hold 0-4.
    static constexpr std::uint16_t FirstHandle = 5;
    static constexpr std::size_t MaxOpenFiles = 15;

    // Mounts `root` as drive D:. A root that does not exist or cannot be read gives an empty card
    // whose paths are all "not found"; Readable() or CheckRoot() tell it beforehand.
    explicit Card(std::filesystem::path root, Trace* trace = nullptr);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Whether `root` is a folder that can be listed. On false, `problem` (if given) gets one line
    // that says why, without a trailing newline.
    static bool CheckRoot(const std::filesystem::path& root, std::string* problem = nullptr);
    bool Readable() const { return readable_; }

    // The DOS file services, as platform/dos.h describes them.
    void SetDrive(std::uint8_t drive);
    std::uint16_t ChangeDir(const char* path);
    std::uint16_t FindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block);
    std::uint16_t FindNext(DosFindBlock* block);
    std::uint16_t Open(const char* path, std::uint16_t* handle);
    std::uint16_t Seek(std::uint16_t handle, std::uint32_t offset);
    std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t size,
                       std::uint16_t* bytesRead);
    void Close(std::uint16_t handle);

    // Which host folder the folder at the DOS path `path` is (sim/card/host_folder.h): for a copy
    // of the card that holds each folder once, however many links lead to it. False when the
    // path names no folder of the card.
    bool FolderIdentity(const char* path, HostFolderId* identity);

    std::uint8_t CurrentDrive() const { return currentDrive_; }
    // D:'s current directory as DOS shows it: "D:\" or "D:\DCIM\100CANON".
    std::string CurrentDirectory() const;

    std::size_t OpenFiles() const;
    const CardCounters& Counters() const { return counters_; }

    // Makes the `nth` call of `function` from now on (1: the next one) fail with the DOS error
    // `error` and do nothing else, as a card can fail where a host folder does not: for trying
    // a program's answer to each failure. Any call that answers an error can fail this way
    // (DosChangeDir, DosFindFirst, DosFindNext, DosOpen, DosSeek, DosRead), and any number of
    // failures can be planned at once; the trace shows a failed call as it shows any other.
    // std::invalid_argument for another function, for `nth` 0 or for `error` 0.
    void FailCall(DosFunction function, std::uint32_t nth, std::uint16_t error);

private:
    struct OpenFile {
        HostFolder::File file;
        std::uint32_t position = 0;
    };
    // A folder that searches went through, with the entries that the latest DosFindFirst in it
    // listed: "." and ".." first in a folder other than the root.
    struct SearchDirectory {
        std::vector<FatEntry> entries;
        std::uint64_t generation = 0;  // the card folder's, HostFolder::Generation, when listed
    };

    // A failure that FailCall planned, and how many calls of its function are still to come
    // before the one that fails.
    struct PlannedFailure {
        DosFunction function;
        std::uint32_t callsToGo;
        std::uint16_t error;
    };

    // Counts a call of `function` against the planned failures: the error that this call fails
    // with, or 0 for a call that goes ahead.
    std::uint16_t PlannedError(DosFunction function);
    // The search directory of the folder at `dosPath` (FAT names from the root).
    std::uint16_t SearchDirectoryId(const std::vector<std::string>& dosPath);
    std::uint16_t NextMatch(DosFindBlock* block);
    OpenFile* FileOf(std::uint16_t handle);

    std::unique_ptr<HostFolder> folder_;
    Trace* trace_;
    bool readable_ = false;
    std::uint32_t serial_;
    std::uint8_t currentDrive_ = DosDriveD;
    std::vector<std::string> currentDir_;  // D:'s current directory, FAT names from the root
    OpenFile files_[MaxOpenFiles];
    std::vector<SearchDirectory> searchDirectories_;
    std::map<std::string, std::uint16_t> searchDirectoryIds_;
    CardCounters counters_;
    std::vector<PlannedFailure> plannedFailures_;
};

}  // namespace sim
