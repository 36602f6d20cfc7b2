#include "sim/dosbox/card_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/dos.h"
#include "sim/card/card.h"
#include "sim/card/fat_bytes.h"
#include "sim/card/fat_names.h"

namespace sim {

namespace {

constexpr std::uint32_t SectorBytes = 512;
constexpr std::uint32_t Heads = 16;
constexpr std::uint32_t SectorsPerTrack = 63;
constexpr std::uint32_t CylinderSectors = Heads * SectorsPerTrack;
// The first track is the master boot record's, as partitioning tools of DOS's time left it.
constexpr std::uint32_t PartitionStart = SectorsPerTrack;
constexpr std::uint32_t MinClusters = 4096;
// DOSBox takes an image of 2,880 KB or less for a floppy disk, whatever -size says.
constexpr std::uint32_t MinCylinders = 8;
constexpr std::uint32_t MaxClusters = 65524;
constexpr std::uint32_t MaxClusterSectors = 64;
constexpr std::uint32_t EntryBytes = 32;
constexpr std::size_t MinRootEntries = 512;
constexpr std::size_t MaxRootEntries = 65520;  // a multiple of a sector's 16 entries
constexpr std::size_t MaxFolderPath = 64;
constexpr std::uint16_t CopyPiece = 32768;
constexpr std::uint32_t VolumeSerial = 0x4C564431;
// The most files and folders the image is made with: far beyond a camera's card, and what the
// listing may hold while it makes the image (some 100 MB).
constexpr std::uint64_t MaxImageEntries = 1u << 20;

struct Entry {
    std::string name;  // FAT name
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t size = 0;  // for a file: as listed, then as copied
    std::uint32_t firstCluster = 0;
    std::size_t folder = 0;  // for a folder: its place in the list of folders
};

struct Folder {
    std::string path;  // below D:: "" for the root, then "\DCIM", "\DCIM\100CANON"
    std::size_t parent = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t firstCluster = 0;  // 0 for the root, as ".." names it
    std::vector<Entry> entries;
};

std::uint64_t ClustersFor(std::uint64_t bytes, std::uint32_t clusterBytes)
{
    return (bytes + clusterBytes - 1) / clusterBytes;
}

// A folder below the root holds "." and ".." before its entries.
std::uint64_t FolderBytes(const Folder& folder)
{
    return (folder.entries.size() + 2) * EntryBytes;
}

// The clusters that the card takes in clusters of `clusterBytes`.
std::uint64_t ClustersNeeded(const std::vector<Folder>& folders, std::uint32_t clusterBytes)
{
    std::uint64_t clusters = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i != 0) {
            clusters += ClustersFor(FolderBytes(folders[i]), clusterBytes);
        }
        for (const Entry& entry : folders[i].entries) {
            if ((entry.attribute & DosAttributeDirectory) == 0) {
                clusters += ClustersFor(entry.size, clusterBytes);
            }
        }
    }
    return clusters;
}

std::string TooLarge()
{
    return "the card holds more than a FAT16 drive can (65,524 clusters of 32 KB, 2 GiB), so DOSBox's "
           "drive D: cannot be made of it";
}

bool Stopped(std::string* error)
{
    *error = "stopped while making drive D:";
    return false;
}

// Lists the card's folders from the root down, breadth first, as the program would search
// them. Each host folder goes on D: once, where the listing first meets it: a folder met again
// (a link back to a folder above, or to one listed already) is left out as soon as it is met,
// or a card whose links lead back into it would hold itself again and again. The card is
// refused as soon as it is seen to need more than a FAT16 drive holds, or more entries than the
// image is made with, entry by entry as the listing grows.
bool ListCard(Card& card, const std::function<bool()>& stopped, std::vector<Folder>* folders, std::string* error)
{
    folders->assign(1, Folder{});
    std::set<HostFolderId> listed;
    HostFolderId identity;
    if (card.FolderIdentity("D:\\", &identity)) {
        listed.insert(identity);
    }
    std::uint64_t largestClusters = 0;  // what the card takes in clusters of 32 KB
    std::uint64_t listedEntries = 0;
    constexpr std::uint32_t LargestCluster = MaxClusterSectors * SectorBytes;
    constexpr std::uint32_t RecordsPerLargestCluster = LargestCluster / EntryBytes;
    for (std::size_t at = 0; at < folders->size(); ++at) {
        if (stopped()) {
            return Stopped(error);
        }
        const std::string path = (*folders)[at].path;
        const std::string pattern = "D:" + path + "\\*.*";
        std::vector<Entry> entries;
        if (at != 0) {
            largestClusters += 1;  // its "." and ".."
        }
        DosFindBlock block{};
        for (std::uint16_t result = card.FindFirst(pattern.c_str(), DosAttributeDirectory, &block);
             result == 0 && !(at == 0 && entries.size() == MaxRootEntries); result = card.FindNext(&block)) {
            Entry entry;
            entry.name.assign(block.name, strnlen(block.name, sizeof block.name));
            if (entry.name == "." || entry.name == "..") {
                continue;
            }
            entry.attribute = block.attribute;
            entry.time = block.time;
            entry.date = block.date;
            if ((entry.attribute & DosAttributeDirectory) != 0) {
                Folder folder;
                folder.path = path + "\\" + entry.name;
                if (folder.path.size() > MaxFolderPath || !card.FolderIdentity(("D:" + folder.path).c_str(), &identity) ||
                    !listed.insert(identity).second) {
                    continue;  // deeper than DOS can name, gone, or on D: already
                }
                folder.parent = at;
                folder.time = entry.time;
                folder.date = entry.date;
                entry.folder = folders->size();
                folders->push_back(std::move(folder));
            } else {
                entry.size = block.size;
                largestClusters += ClustersFor(entry.size, LargestCluster);
            }
            entries.push_back(std::move(entry));
            // A folder's records take another cluster with every 1,024 entries.
            if (at != 0 && (entries.size() + 2) % RecordsPerLargestCluster == 1) {
                largestClusters += 1;
            }
            if (largestClusters > MaxClusters) {
                *error = TooLarge();
                return false;
            }
            if (++listedEntries > MaxImageEntries) {
                *error = "the card holds more than " + std::to_string(MaxImageEntries) +
                         " files and folders, more than drive D: is made with";
                return false;
            }
        }
        (*folders)[at].entries = std::move(entries);
    }
    return true;
}

// Where everything lies, in sectors from the start of the disk.
struct Layout {
    std::uint32_t clusterSectors = 1;
    std::uint32_t clusters = 0;
    std::uint32_t usedClusters = 0;  // that hold something; the rest are a sparse file's holes
    std::uint32_t fatSectors = 0;
    std::uint32_t rootEntries = 0;
    std::uint32_t partitionSectors = 0;
    std::uint32_t cylinders = 0;

    std::uint32_t FatStart(unsigned copy) const { return PartitionStart + 1 + copy * fatSectors; }
    std::uint32_t RootStart() const { return FatStart(2); }
    std::uint32_t DataStart() const { return RootStart() + rootEntries * EntryBytes / SectorBytes; }
    std::uint64_t ClusterOffset(std::uint32_t cluster) const
    {
        return (static_cast<std::uint64_t>(DataStart()) + static_cast<std::uint64_t>(cluster - 2) * clusterSectors) *
               SectorBytes;
    }
    std::uint32_t ClusterBytes() const { return clusterSectors * SectorBytes; }
};

bool PlanLayout(const std::vector<Folder>& folders, Layout* layout, std::string* error)
{
    std::uint64_t needed = 0;
    for (layout->clusterSectors = 1;; layout->clusterSectors *= 2) {
        needed = ClustersNeeded(folders, layout->clusterSectors * SectorBytes);
        if (needed <= MaxClusters) {
            break;
        }
        if (layout->clusterSectors == MaxClusterSectors) {
            *error = TooLarge();
            return false;
        }
    }
    layout->usedClusters = static_cast<std::uint32_t>(needed);
    layout->clusters = static_cast<std::uint32_t>(std::max<std::uint64_t>(needed, MinClusters));
    layout->fatSectors = ((layout->clusters + 2) * 2 + SectorBytes - 1) / SectorBytes;
    const std::size_t rootEntries = (folders[0].entries.size() + 15) / 16 * 16;
    layout->rootEntries = static_cast<std::uint32_t>(std::max(rootEntries, MinRootEntries));
    layout->partitionSectors = layout->DataStart() - PartitionStart + layout->clusters * layout->clusterSectors;
    layout->cylinders = std::max(MinCylinders, (PartitionStart + layout->partitionSectors + CylinderSectors - 1) / CylinderSectors);
    return true;
}

class ImageFile {
public:
    ~ImageFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Create(const std::filesystem::path& path, std::uint64_t size)
    {
        path_ = path;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            errno_ = errno;
        }
        return errno_ == 0;
    }
    bool Write(std::uint64_t offset, const void* bytes, std::size_t size)
    {
        const char* at = static_cast<const char*>(bytes);
        while (size > 0 && errno_ == 0) {
            const ssize_t done = ::pwrite(fd_, at, size, static_cast<off_t>(offset));
            if (done < 0 && errno != EINTR) {
                errno_ = errno;
            } else if (done > 0) {
                at += done;
                offset += static_cast<std::uint64_t>(done);
                size -= static_cast<std::size_t>(done);
            }
        }
        return errno_ == 0;
    }
    bool Close()
    {
        if (fd_ >= 0 && ::close(fd_) != 0 && errno_ == 0) {
            errno_ = errno;
        }
        fd_ = -1;
        return errno_ == 0;
    }
    std::string Problem() const
    {
        return "cannot write drive D:'s image '" + path_.string() + "': " + std::strerror(errno_);
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int errno_ = 0;
};

// Marks `count` clusters from `first` as one chain.
void Chain(std::vector<std::uint16_t>& fat, std::uint32_t first, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t cluster = first + static_cast<std::uint32_t>(i);
        fat[cluster] = static_cast<std::uint16_t>(i + 1 == count ? 0xFFFF : cluster + 1);
    }
}

// Copies a file of the card into its clusters, as much as can be read up to its listed size;
// `entry.size` becomes what was copied.
bool CopyFile(Card& card, const std::string& path, const Layout& layout, ImageFile& image,
              const std::function<bool()>& stopped, Entry& entry, std::string* error)
{
    std::uint16_t handle = 0;
    std::uint32_t copied = 0;
    if (card.Open(path.c_str(), &handle) == 0) {
        std::vector<char> piece(CopyPiece);
        while (copied < entry.size) {
            if (stopped()) {
                card.Close(handle);
                return Stopped(error);
            }
            const auto wanted = static_cast<std::uint16_t>(std::min<std::uint32_t>(CopyPiece, entry.size - copied));
            std::uint16_t got = 0;
            if (card.Read(handle, piece.data(), wanted, &got) != 0 || got == 0) {
                break;
            }
            // The image is zeros where nothing was written: a piece of zeros (a sparse file's
            // hole) need not be.
            const bool zeros = std::all_of(piece.data(), piece.data() + got, [](char c) { return c == 0; });
            if (!zeros && !image.Write(layout.ClusterOffset(entry.firstCluster) + copied, piece.data(), got)) {
                card.Close(handle);
                *error = image.Problem();
                return false;
            }
            copied += got;
        }
        card.Close(handle);
    }
    entry.size = copied;
    return true;
}

void PutEntry(std::uint8_t* at, const std::string& form, std::uint8_t attribute, std::uint16_t time,
              std::uint16_t date, std::uint32_t cluster, std::uint32_t size)
{
    std::memcpy(at, form.data(), 11);
    at[11] = attribute;
    PutWord(at + 14, time);  // created
    PutWord(at + 16, date);
    PutWord(at + 18, date);  // last read
    PutWord(at + 22, time);  // last written
    PutWord(at + 24, date);
    PutWord(at + 26, cluster);
    PutLong(at + 28, size);
}

std::vector<std::uint8_t> FolderRecords(const std::vector<Folder>& folders, std::size_t index)
{
    const Folder& folder = folders[index];
    std::vector<std::uint8_t> bytes;
    if (index != 0) {
        bytes.resize(2 * EntryBytes);
        PutEntry(&bytes[0], FatForm("."), DosAttributeDirectory, folder.time, folder.date, folder.firstCluster, 0);
        PutEntry(&bytes[EntryBytes], FatForm(".."), DosAttributeDirectory, folder.time, folder.date,
                 folders[folder.parent].firstCluster, 0);
    }
    for (const Entry& entry : folder.entries) {
        const bool isFolder = (entry.attribute & DosAttributeDirectory) != 0;
        bytes.resize(bytes.size() + EntryBytes);
        PutEntry(&bytes[bytes.size() - EntryBytes], FatForm(entry.name), entry.attribute, entry.time, entry.date,
                 isFolder ? folders[entry.folder].firstCluster : entry.firstCluster, isFolder ? 0 : entry.size);
    }
    return bytes;
}

void PutChs(std::uint8_t* at, std::uint32_t sector)
{
    const std::uint32_t cylinder = sector / CylinderSectors;
    if (cylinder > 1023) {
        at[0] = 0xFE;  // beyond what CHS can say: the sector number alone counts
        at[1] = 0xFF;
        at[2] = 0xFF;
        return;
    }
    at[0] = static_cast<std::uint8_t>(sector / SectorsPerTrack % Heads);
    at[1] = static_cast<std::uint8_t>((sector % SectorsPerTrack + 1) | (cylinder >> 2 & 0xC0));
    at[2] = static_cast<std::uint8_t>(cylinder);
}

std::vector<std::uint8_t> MasterBootRecord(const Layout& layout)
{
    std::vector<std::uint8_t> sector(SectorBytes, 0);
    sector[0] = 0xCD;  // int 18h: not a disk to start from
    sector[1] = 0x18;
    std::uint8_t* entry = &sector[446];
    PutChs(entry + 1, PartitionStart);
    entry[4] = layout.partitionSectors < 0x10000 ? 0x04 : 0x06;  // FAT16, small or large
    PutChs(entry + 5, PartitionStart + layout.partitionSectors - 1);
    PutLong(entry + 8, PartitionStart);
    PutLong(entry + 12, layout.partitionSectors);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::vector<std::uint8_t> BootSector(const Layout& layout)
{
    std::vector<std::uint8_t> sector(SectorBytes, 0);
    const std::uint8_t start[] = {0xEB, 0x3C, 0x90};
    std::memcpy(&sector[0], start, sizeof start);
    std::memcpy(&sector[3], "LUMIVARD", 8);
    PutWord(&sector[11], SectorBytes);
    sector[13] = static_cast<std::uint8_t>(layout.clusterSectors);
    PutWord(&sector[14], 1);  // reserved sectors: this one
    sector[16] = 2;           // FATs
    PutWord(&sector[17], layout.rootEntries);
    PutWord(&sector[19], layout.partitionSectors < 0x10000 ? layout.partitionSectors : 0);
    sector[21] = 0xF8;  // a fixed disk
    PutWord(&sector[22], layout.fatSectors);
    PutWord(&sector[24], SectorsPerTrack);
    PutWord(&sector[26], Heads);
    PutLong(&sector[28], PartitionStart);
    PutLong(&sector[32], layout.partitionSectors < 0x10000 ? 0 : layout.partitionSectors);
    sector[36] = 0x80;
    sector[38] = 0x29;  // the serial, label and type follow
    PutLong(&sector[39], VolumeSerial);
    std::memcpy(&sector[43], "NO NAME    ", 11);
    std::memcpy(&sector[54], "FAT16   ", 8);
    sector[62] = 0xCD;  // where the jump lands: int 18h
    sector[63] = 0x18;
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

}  // namespace

namespace {

// Each folder's clusters, then its files', in the order listed, its files copied from the card
// into the image as they go; the FAT of the chains, and what was written counted in `counts`.
bool PlaceClusters(Card& card, const Layout& layout, ImageFile& image, const std::function<bool()>& stopped,
                   std::vector<Folder>& folders, std::vector<std::uint16_t>& fat, CardImage* counts,
                   std::string* error)
{
    std::uint32_t next = 2;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        Folder& folder = folders[i];
        if (i != 0) {
            const std::uint64_t count = ClustersFor(FolderBytes(folder), layout.ClusterBytes());
            folder.firstCluster = next;
            Chain(fat, next, count);
            next += static_cast<std::uint32_t>(count);
            ++counts->folders;
        }
        for (Entry& entry : folder.entries) {
            if ((entry.attribute & DosAttributeDirectory) != 0) {
                continue;
            }
            const std::uint64_t reserved = ClustersFor(entry.size, layout.ClusterBytes());
            entry.firstCluster = next;
            if (!CopyFile(card, "D:" + folder.path + "\\" + entry.name, layout, image, stopped, entry, error)) {
                return false;
            }
            // A file that shrank, or could not be read, keeps only the clusters it fills.
            const std::uint64_t used = ClustersFor(entry.size, layout.ClusterBytes());
            Chain(fat, next, used);
            entry.firstCluster = used == 0 ? 0 : next;
            next += static_cast<std::uint32_t>(reserved);
            ++counts->files;
            counts->fileBytes += entry.size;
        }
    }
    return true;
}

// The folders' records, both FATs, the boot sector and the master boot record, and the image
// closed.
bool WriteStructures(const Layout& layout, const std::vector<Folder>& folders, const std::vector<std::uint16_t>& fat,
                     ImageFile& image)
{
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::vector<std::uint8_t> records = FolderRecords(folders, i);
        const std::uint64_t offset = i == 0 ? static_cast<std::uint64_t>(layout.RootStart()) * SectorBytes
                                            : layout.ClusterOffset(folders[i].firstCluster);
        image.Write(offset, records.data(), records.size());
    }
    std::vector<std::uint8_t> fatBytes(fat.size() * 2);
    for (std::size_t i = 0; i < fat.size(); ++i) {
        PutWord(&fatBytes[2 * i], fat[i]);
    }
    const std::vector<std::uint8_t> boot = BootSector(layout);
    const std::vector<std::uint8_t> record = MasterBootRecord(layout);
    return image.Write(static_cast<std::uint64_t>(layout.FatStart(0)) * SectorBytes, fatBytes.data(), fatBytes.size()) &&
           image.Write(static_cast<std::uint64_t>(layout.FatStart(1)) * SectorBytes, fatBytes.data(), fatBytes.size()) &&
           image.Write(static_cast<std::uint64_t>(PartitionStart) * SectorBytes, boot.data(), boot.size()) &&
           image.Write(0, record.data(), record.size()) && image.Close();
}

}  // namespace

bool WriteCardImage(const std::filesystem::path& cardFolder, const std::filesystem::path& path,
                    const std::function<bool()>& stopped, CardImage* written, std::string* error,
                    const std::function<bool(std::uint64_t bytes, std::string* error)>& room)
{
    Card card(cardFolder);
    std::vector<Folder> folders;
    Layout layout;
    if (!ListCard(card, stopped, &folders, error) || !PlanLayout(folders, &layout, error)) {
        return false;
    }
    const std::uint64_t imageBytes =
        (static_cast<std::uint64_t>(layout.DataStart()) + std::uint64_t{layout.usedClusters} * layout.clusterSectors) *
        SectorBytes;
    if (room && !room(imageBytes, error)) {
        return false;
    }
    ImageFile image;
    if (!image.Create(path, static_cast<std::uint64_t>(layout.cylinders) * CylinderSectors * SectorBytes)) {
        *error = image.Problem();
        return false;
    }
    CardImage counts;
    std::vector<std::uint16_t> fat(layout.clusters + 2, 0);
    fat[0] = 0xFFF8;  // the media byte of a fixed disk
    fat[1] = 0xFFFF;
    if (!PlaceClusters(card, layout, image, stopped, folders, fat, &counts, error)) {
        return false;
    }
    if (!WriteStructures(layout, folders, fat, image)) {
        *error = image.Problem();
        return false;
    }
    counts.cylinders = layout.cylinders;
    counts.clusterBytes = layout.ClusterBytes();
    *written = counts;
    return true;
}

}  // namespace sim
