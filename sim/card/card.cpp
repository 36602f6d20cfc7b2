#include "sim/card/card.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sim/camera/fault.h"
#include "sim/card/fat_bytes.h"

namespace sim {

namespace {

constexpr std::uint8_t AttributeDirectory = DosAttributeDirectory;
constexpr std::uint8_t AttributeArchive = 0x20;

// Where the search state sits in the reserved bytes of a DosFindBlock.
constexpr std::size_t StateDrive = 0;      // drive + 1; 0 marks a block that holds no search
constexpr std::size_t StatePattern = 1;    // 11 bytes, the pattern in FAT form
constexpr std::size_t StateMask = 12;      // the attribute mask's low byte
constexpr std::size_t StateIndex = 13;     // 16-bit: the next entry to look at, or SearchEnded
constexpr std::size_t StateDirectory = 15; // 16-bit: which directory is searched
constexpr std::size_t StateSerial = 17;    // 32-bit: which card started the search

// The position of a search that has ended. Entries from this position on are never returned: a
// search walks its folder once, however many entries the host folder holds (a FAT folder holds
// at most 65,536).
constexpr std::uint16_t SearchEnded = 0xFFFF;


// A call's line (firmware/trace_line.h): its function, the path or pattern it was handed, and
// what the card answered.
firmware::DosCall CallOf(DosFunction function, std::uint16_t error, const char* name = nullptr)
{
    firmware::DosCall call{function};
    call.error = error;
    if (name != nullptr) {
        call.name = reinterpret_cast<const unsigned char*>(name);
        call.nameLength = std::strlen(name);
    }
    return call;
}

// A search's line, with the name it found in `block`.
std::string SearchText(firmware::DosCall call, const DosFindBlock* block)
{
    call.found = reinterpret_cast<const unsigned char*>(block->name);
    call.foundLength = sizeof block->name;
    return TraceText(call);
}

// Follows a path's folders from the root, or from D:'s current directory `current`.
HostFolder::Folder* Walk(HostFolder& folder, const std::vector<std::string>& current, const DosPath& path,
                        std::vector<std::string>* dosPath)
{
    return folder.WalkDirectories(path.absolute ? nullptr : &current, path.names, dosPath);
}

std::uint32_t NextSerial()
{
    static std::uint32_t serial = 0x4C560000;
    return ++serial;
}

}  // namespace

Card::Card(std::filesystem::path root, Trace* trace)
    : folder_(std::make_unique<HostFolder>(root)), trace_(trace), serial_(NextSerial())
{
    readable_ = CheckRoot(root);
}

Card::~Card() = default;

bool Card::CheckRoot(const std::filesystem::path& root, std::string* problem)
{
    return HostFolder::CheckRoot(root, problem);
}

void Card::SetDrive(std::uint8_t drive)
{
    // DOS keeps the current drive when asked for one it does not have.
    if (drive == DosDriveD) {
        currentDrive_ = drive;
    }
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosSetDriveFunction, 0);
        call.argument = drive;
        return TraceText(call);
    });
}

void Card::FailCall(DosFunction function, std::uint32_t nth, std::uint16_t error)
{
    switch (function) {
    case DosChangeDirFunction:
    case DosFindFirstFunction:
    case DosFindNextFunction:
    case DosOpenFunction:
    case DosSeekFunction:
    case DosReadFunction:
        break;
    default:
        throw std::invalid_argument("the card fails only calls that answer an error, not function " +
                                    std::to_string(function));
    }
    if (nth == 0 || error == 0) {
        throw std::invalid_argument("a planned failure needs a call to come (nth from 1) and a DOS error");
    }
    plannedFailures_.push_back(PlannedFailure{function, nth, error});
}

std::uint16_t Card::PlannedError(DosFunction function)
{
    std::uint16_t error = 0;
    for (auto planned = plannedFailures_.begin(); planned != plannedFailures_.end();) {
        if (planned->function == function && --planned->callsToGo == 0) {
            error = error != 0 ? error : planned->error;  // the first planned for this call
            planned = plannedFailures_.erase(planned);
        } else {
            ++planned;
        }
    }
    return error;
}

std::uint16_t Card::ChangeDir(const char* path)
{
    std::uint16_t result = DosErrorPathNotFound;
    DosPath parsed;
    if (const std::uint16_t planned = PlannedError(DosChangeDirFunction)) {
        result = planned;
    } else if (SplitDosPath(path, DosDriveD, &parsed) && (parsed.absolute || !parsed.names.empty())) {
        // A trailing separator names the same folder.
        if (!parsed.names.empty() && parsed.names.back().empty()) {
            parsed.names.pop_back();
        }
        std::vector<std::string> dosPath;
        if (Walk(*folder_, currentDir_, parsed, &dosPath) != nullptr) {
            currentDir_ = std::move(dosPath);
            result = 0;
        }
    }
    Record(trace_, [&] { return TraceText(CallOf(DosChangeDirFunction, result, path)); });
    return result;
}

std::uint16_t Card::SearchDirectoryId(const std::vector<std::string>& dosPath)
{
    std::string key;
    for (const std::string& name : dosPath) {
        key += '\\' + name;
    }
    const auto known = searchDirectoryIds_.find(key);
    if (known != searchDirectoryIds_.end()) {
        return known->second;
    }
    if (searchDirectories_.size() > 0xFFFF) {
        Fault("the program searched more directories than the card can tell apart");
    }
    const auto id = static_cast<std::uint16_t>(searchDirectories_.size());
    searchDirectories_.emplace_back();
    searchDirectoryIds_.emplace(key, id);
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
    const SearchDirectory& directory = searchDirectories_[id];
    // A listing of a card folder that has gone or been replaced since is over.
    if (directory.generation != folder_->Generation()) {
        PutWord(state + StateIndex, SearchEnded);
        return DosErrorNoMoreFiles;
    }
    const std::vector<FatEntry>& entries = directory.entries;
    const std::string pattern(reinterpret_cast<const char*>(state + StatePattern), 11);
    const std::uint8_t mask = state[StateMask];
    const std::size_t end = std::min<std::size_t>(entries.size(), SearchEnded);
    for (std::size_t index = GetWord(state + StateIndex); index < end; ++index) {
        const FatEntry& entry = entries[index];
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
    PutWord(state + StateIndex, SearchEnded);
    return DosErrorNoMoreFiles;
}

std::uint16_t Card::FindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block)
{
    ++counters_.findCalls;
    std::memset(block->reserved, 0, sizeof block->reserved);
    std::uint16_t result = DosErrorPathNotFound;
    DosPath parsed;
    if (const std::uint16_t planned = PlannedError(DosFindFirstFunction)) {
        result = planned;
    } else if (SplitDosPath(pattern, DosDriveD, &parsed)) {
        std::string last;
        if (!parsed.names.empty()) {
            last = parsed.names.back();
            parsed.names.pop_back();
        }
        std::vector<std::string> dosPath;
        HostFolder::Folder* folder = Walk(*folder_, currentDir_, parsed, &dosPath);
        if (folder != nullptr) {
            const std::uint16_t id = SearchDirectoryId(dosPath);
            SearchDirectory& directory = searchDirectories_[id];
            directory.entries = folder_->List(*folder);
            directory.generation = folder_->Generation();
            if (!dosPath.empty()) {
                // Every FAT folder but the root begins with these two entries.
                FatEntry self;
                self.name = ".";
                self.directory = true;
                FatEntry parent = self;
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
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosFindFirstFunction, result, pattern);
        call.argument = attributes;
        return SearchText(call, block);
    });
    return result;
}

std::uint16_t Card::FindNext(DosFindBlock* block)
{
    ++counters_.findCalls;
    const std::uint16_t planned = PlannedError(DosFindNextFunction);
    const std::uint16_t result = planned != 0 ? planned : NextMatch(block);
    Record(trace_, [&] { return SearchText(CallOf(DosFindNextFunction, result), block); });
    return result;
}

std::uint16_t Card::Open(const char* path, std::uint16_t* handle)
{
    std::uint16_t result = DosErrorFileNotFound;
    std::size_t slot = 0;
    while (slot < MaxOpenFiles && files_[slot].file.IsOpen()) {
        ++slot;
    }
    DosPath parsed;
    if (const std::uint16_t planned = PlannedError(DosOpenFunction)) {
        result = planned;
    } else if (slot == MaxOpenFiles) {
        result = DosErrorNoHandle;
    } else if (!SplitDosPath(path, DosDriveD, &parsed) || parsed.names.empty()) {
        result = DosErrorPathNotFound;
    } else {
        const std::string name = Upper(parsed.names.back());
        parsed.names.pop_back();
        std::vector<std::string> dosPath;
        HostFolder::Folder* folder = Walk(*folder_, currentDir_, parsed, &dosPath);
        HostFolder::File file;
        if (folder == nullptr) {
            result = DosErrorPathNotFound;
        } else if (name == "." || name == "..") {
            result = DosErrorAccessDenied;
        } else {
            // A name that is no 8.3 name is Missing there.
            switch (folder_->Open(*folder, name, &file)) {
            case HostFolder::Opened::File:
                files_[slot].file = std::move(file);
                files_[slot].position = 0;
                *handle = static_cast<std::uint16_t>(FirstHandle + slot);
                ++counters_.opens;
                result = 0;
                break;
            case HostFolder::Opened::Folder:  // DOS refuses to open a folder as a file
            case HostFolder::Opened::Denied:
                result = DosErrorAccessDenied;
                break;
            case HostFolder::Opened::Missing:
                result = DosErrorFileNotFound;
                break;
            }
        }
    }
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosOpenFunction, result, path);
        call.answer = result == 0 ? *handle : 0;
        return TraceText(call);
    });
    return result;
}

Card::OpenFile* Card::FileOf(std::uint16_t handle)
{
    if (handle < FirstHandle || handle >= FirstHandle + MaxOpenFiles) {
        return nullptr;
    }
    OpenFile& file = files_[handle - FirstHandle];
    return file.file.IsOpen() ? &file : nullptr;
}

std::uint16_t Card::Seek(std::uint16_t handle, std::uint32_t offset)
{
    std::uint16_t result = DosErrorBadHandle;
    OpenFile* file = FileOf(handle);
    if (const std::uint16_t planned = PlannedError(DosSeekFunction)) {
        result = planned;
    } else if (file != nullptr) {
        // DOS lets the position go beyond the end; only a read finds out.
        file->position = offset;
        ++counters_.seeks;
        result = 0;
    }
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosSeekFunction, result);
        call.handle = handle;
        call.argument = offset;
        return TraceText(call);
    });
    return result;
}

std::uint16_t Card::Read(std::uint16_t handle, void* buffer, std::uint16_t size,
                         std::uint16_t* bytesRead)
{
    std::uint16_t result = DosErrorBadHandle;
    OpenFile* file = FileOf(handle);
    if (const std::uint16_t planned = PlannedError(DosReadFunction)) {
        result = planned;
    } else if (file != nullptr) {
        // A FAT file ends at 4 GiB - 1, and so does the 32-bit position.
        const std::uint32_t room = 0xFFFFFFFFu - file->position;
        const std::size_t wanted = std::min<std::uint32_t>(size, room);
        // One read of exactly the asked size, unbuffered: what the program asks is what the
        // card delivers, so counting and timing the program's reads means something.
        const long got = file->file.ReadAt(buffer, wanted, file->position);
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
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosReadFunction, result);
        call.handle = handle;
        call.argument = size;
        call.answer = result == 0 ? *bytesRead : 0;
        return TraceText(call);
    });
    return result;
}

void Card::Close(std::uint16_t handle)
{
    OpenFile* file = FileOf(handle);
    if (file != nullptr) {
        file->file.Close();
        file->position = 0;
    }
    Record(trace_, [&] {
        firmware::DosCall call = CallOf(DosCloseFunction, 0);
        call.handle = handle;
        return TraceText(call);
    });
}

bool Card::FolderIdentity(const char* path, HostFolderId* identity)
{
    DosPath parsed;
    if (!SplitDosPath(path, DosDriveD, &parsed)) {
        return false;
    }
    std::vector<std::string> dosPath;
    const HostFolder::Folder* folder = Walk(*folder_, currentDir_, parsed, &dosPath);
    if (folder == nullptr) {
        return false;
    }
    *identity = folder_->Identity(*folder);
    return true;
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
                                                  [](const OpenFile& file) { return file.file.IsOpen(); }));
}

}  // namespace sim
