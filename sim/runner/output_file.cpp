#include "sim/runner/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sim/runner/signal_cleanup.h"

namespace sim {

namespace {

constexpr std::size_t BufferSize = 1 << 16;

// Set by GuardStandardDescriptors: the standard descriptors that were closed, and what stands in
// each one's place: a file of its own that nothing else is, so that an output that reaches it
// (--trace /dev/stdout, /proc/self/fd/2) is known for what it is and refused, as "-" is.
struct ClosedStandard {
    bool closed = false;
    dev_t device = 0;
    ino_t inode = 0;
};
ClosedStandard closedStandard[3];
const char* const StandardNames[] = {"standard input", "standard output", "standard error"};

// The closed standard descriptor whose stand-in `info` is, or -1.
int ClosedStandardOf(const struct stat& info)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (closedStandard[fd].closed && closedStandard[fd].device == info.st_dev &&
            closedStandard[fd].inode == info.st_ino) {
            return fd;
        }
    }
    return -1;
}

// The null device takes any number of outputs: nothing of what they write is kept.
bool IsNullDevice(const struct stat& info)
{
    return S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

// The files not yet committed, for a process that exits before its runner commits them.
std::vector<OutputFile*>& LiveFiles()
{
    static std::vector<OutputFile*> files;
    return files;
}

std::string Problem(const std::string& what, const std::string& path, int error)
{
    return "cannot write " + what + " to " + OutputPlace(path) + ": " + std::strerror(error);
}

// A path's folder ("." when it has none) and its last name.
std::pair<std::string, std::string> FolderAndName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Six letters and digits that another process making its temporary file will not pick at the
// same moment: the clock, the process and a count, mixed.
std::string UniqueSuffix(unsigned attempt)
{
    static std::uint64_t count = 0;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                          (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++count * 0x9E3779B97F4A7C15ull) ^ attempt;
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += Letters[mixed % 62];
        mixed /= 62;
    }
    return suffix;
}

// `path` with the links at its end followed, as opening it would follow them: a link's target
// in place of the link, from the link's folder; as it is where there is no link (or one that
// cannot be read, which opening the path finds out).
std::string LinksFollowed(std::string path)
{
    for (int links = 0; links < 40; ++links) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return path;
        }
        const std::string text(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.find_last_of('/');
        path = text[0] == '/' || slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
    }
    return path;
}

}  // namespace

std::string OutputPlace(const std::string& path)
{
    return path == "-" ? std::string("standard output") : "'" + path + "'";
}

void FinishOutputFilesAtExit()
{
    // Copied: committing a file takes it off the list.
    const std::vector<OutputFile*> files = LiveFiles();
    for (OutputFile* file : files) {
        if (file->onEarlyExit_ == OutputFile::OnEarlyExit::Keep) {
            std::string ignored;
            file->Commit(&ignored);
        } else {
            file->Discard();
        }
    }
}

bool GuardStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is taken: this one, as the lower ones are open. An empty file in
        // memory reads as /dev/null does and is nothing else; where there is none, /dev/null.
        int placed = ::memfd_create(StandardNames[fd], 0);
        if (placed < 0) {
            placed = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
        struct stat info {};
        if (placed != fd || ::fstat(placed, &info) != 0) {
            if (placed >= 0) {
                ::close(placed);
            }
            return false;
        }
        closedStandard[fd] = ClosedStandard{true, info.st_dev, info.st_ino};
    }
    return true;
}

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const std::string& path, const std::string& what, OnEarlyExit onEarlyExit,
                      std::string* error)
{
    Discard();
    path_ = path;
    target_.clear();
    what_ = what;
    onEarlyExit_ = onEarlyExit;
    errno_ = 0;
    identified_ = false;
    buffer_.assign(BufferSize, '\0');
    setp(buffer_.data(), buffer_.data() + buffer_.size());

    if (!OpenTarget(error)) {
        return false;
    }
    // Where the bytes go, when it is not a file still to be made: the open file itself.
    struct stat info {};
    if (folderFd_ < 0 && ::fstat(fd_, &info) == 0) {
        identified_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
        nullDevice_ = IsNullDevice(info);
    }
    std::vector<OutputFile*>& live = LiveFiles();
    if (live.empty()) {
        static const bool registered = std::atexit(FinishOutputFilesAtExit) == 0;
        (void)registered;
    }
    live.push_back(this);
    return true;
}

namespace {

// A new file of the folder `folder`, named `stem` and a suffix that no file there has yet, its
// name in `name`: its descriptor, or -1 with errno saying why.
int CreateUnique(int folder, const std::string& stem, std::string* name)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *name = stem + UniqueSuffix(attempt);
        const int made = ::openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made >= 0 || errno != EEXIST) {
            return made;
        }
    }
    return -1;
}

}  // namespace

bool OutputFile::OpenTarget(std::string* error)
{
    if (path_ == "-") {
        if (closedStandard[STDOUT_FILENO].closed) {
            *error = "cannot write " + what_ + " to standard output: it is closed";
            return false;
        }
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return true;
    }
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (path_.empty() || (!exists && errno != ENOENT)) {
        *error = Problem(what_, path_, path_.empty() ? ENOENT : errno);
        return false;
    }
    if (exists && ClosedStandardOf(info) >= 0) {
        *error = "cannot write " + what_ + " to " + OutputPlace(path_) + ": it is " +
                 StandardNames[ClosedStandardOf(info)] + ", which is closed";
        return false;
    }
    if (exists && S_ISREG(info.st_mode)) {
        // Replaced only where the shell would write it: a file the user may not write is refused,
        // though its folder would let a new one take its place.
        if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
            *error = Problem(what_, path_, errno);
            return false;
        }
        return OpenTemporary(&info, error);
    }
    if (!exists) {
        return OpenTemporary(nullptr, error);
    }
    // A device or a pipe takes the bytes as they come; it is never replaced.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        *error = Problem(what_, path_, errno);
        return false;
    }
    ownsFd_ = true;
    return true;
}

bool OutputFile::OpenTemporary(const struct stat* replaced, std::string* error)
{
    // A link to a file is followed: the file it names is the one replaced, beside it. The path
    // stays as it was given where no link leads elsewhere, relative to the current folder, so
    // that it works however long that folder's own path has grown.
    target_ = replaced != nullptr ? LinksFollowed(path_) : path_;
    const auto [targetFolder, targetName] = FolderAndName(target_);
    folderFd_ = ::open(targetFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folder {};
    if (folderFd_ < 0 || ::fstat(folderFd_, &folder) != 0) {
        *error = Problem(what_, path_, errno);
        if (folderFd_ >= 0) {
            ::close(folderFd_);
            folderFd_ = -1;
        }
        return false;
    }
    // Two spellings of one new file are one: the same name in the same folder.
    folderDevice_ = folder.st_dev;
    folderInode_ = folder.st_ino;
    targetName_ = targetName;
    // The mode a new file would get, or the one the replaced file had.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = replaced != nullptr ? (replaced->st_mode & 07777) : (0666 & ~mask);
    // ".NAME.XXXXXX", the name cut so that the whole fits a folder entry.
    const std::string stem = "." + targetName.substr(0, NAME_MAX - 8) + ".";
    // A signal that came between making the file and registering its cleanup would leave it.
    const EndingSignalsHeld held;
    std::string temporary;
    const int made = CreateUnique(folderFd_, stem, &temporary);
    if (made < 0) {
        *error = Problem(what_, path_, errno);
        ::close(folderFd_);
        folderFd_ = -1;
        return false;
    }
    std::memcpy(temporaryName_, temporary.c_str(), temporary.size() + 1);
    fd_ = made;
    ownsFd_ = true;
    ::fchmod(fd_, mode);
    signalSlot_ = AddSignalCleanup(&OutputFile::RemoveTemporary, this);
    if (replaced != nullptr) {
        identified_ = true;
        device_ = replaced->st_dev;
        inode_ = replaced->st_ino;
    }
    return true;
}

void OutputFile::Write(const void* bytes, std::size_t size)
{
    xsputn(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::streamsize OutputFile::xsputn(const char* bytes, std::streamsize size)
{
    if (fd_ < 0) {
        return 0;
    }
    std::streamsize done = 0;
    while (done < size) {
        const std::streamsize room = epptr() - pptr();
        if (room == 0 && !Flush()) {
            return done;
        }
        const std::streamsize part = std::min(room == 0 ? epptr() - pptr() : room, size - done);
        std::memcpy(pptr(), bytes + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int OutputFile::overflow(int c)
{
    if (fd_ < 0 || !Flush()) {
        return traits_type::eof();
    }
    if (c != traits_type::eof()) {
        *pptr() = static_cast<char>(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int OutputFile::sync()
{
    return Flush() ? 0 : -1;
}

bool OutputFile::Flush()
{
    const char* at = pbase();
    const char* end = pptr();
    while (at < end && errno_ == 0) {
        const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(end - at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno_ = written < 0 ? errno : EIO;
            break;
        }
        at += written;
    }
    // What could not be written is dropped: the error is reported once, at the end.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return errno_ == 0;
}

bool OutputFile::Commit(std::string* error)
{
    if (fd_ < 0) {
        return true;
    }
    Flush();
    if (ownsFd_ && ::close(fd_) != 0 && errno_ == 0) {
        errno_ = errno;
    }
    fd_ = -1;
    if (folderFd_ >= 0) {
        // Renamed to the path by its name: a folder moved away meanwhile is not where the file
        // was asked for, and its temporary file is removed through the folder's descriptor.
        if (errno_ == 0 && ::renameat(folderFd_, temporaryName_, AT_FDCWD, target_.c_str()) != 0) {
            errno_ = errno;
        }
        if (errno_ == 0) {
            temporaryName_[0] = '\0';
        }
        DropTemporary();
    }
    std::vector<OutputFile*>& live = LiveFiles();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (errno_ != 0) {
        *error = Problem(what_, path_, errno_);
        return false;
    }
    return true;
}

void OutputFile::Discard()
{
    if (fd_ >= 0 && ownsFd_) {
        ::close(fd_);
    }
    fd_ = -1;
    DropTemporary();
    std::vector<OutputFile*>& live = LiveFiles();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void OutputFile::DropTemporary()
{
    if (folderFd_ < 0) {
        return;
    }
    // Removed before its cleanup is taken back: a signal in between finds it gone already.
    if (temporaryName_[0] != '\0') {
        ::unlinkat(folderFd_, temporaryName_, 0);
        temporaryName_[0] = '\0';
    }
    RemoveSignalCleanup(signalSlot_);
    signalSlot_ = -1;
    ::close(folderFd_);
    folderFd_ = -1;
}

void OutputFile::RemoveTemporary(void* file)
{
    const auto* output = static_cast<const OutputFile*>(file);
    if (output->temporaryName_[0] != '\0') {
        ::unlinkat(output->folderFd_, output->temporaryName_, 0);
    }
}

bool OutputFile::SameTarget(const OutputFile& other) const
{
    if (identified_ || other.identified_) {
        return identified_ && other.identified_ && device_ == other.device_ && inode_ == other.inode_ && !nullDevice_;
    }
    return folderFd_ >= 0 && other.folderFd_ >= 0 && folderDevice_ == other.folderDevice_ &&
           folderInode_ == other.folderInode_ && targetName_ == other.targetName_;
}

bool WriteOutputFile(const std::string& path, const std::string& what, const std::vector<unsigned char>& bytes,
                     std::string* error)
{
    OutputFile file;
    if (!file.Open(path, what, OutputFile::OnEarlyExit::Discard, error)) {
        return false;
    }
    file.Write(bytes.data(), bytes.size());
    return file.Commit(error);
}

}  // namespace sim
