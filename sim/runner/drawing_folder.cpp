#include "sim/runner/drawing_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/runner/png_writer.h"
#include "sim/runner/signal_cleanup.h"

namespace sim {

namespace {

// The folders not yet put in place, for a process that exits before its runner does (a fault).
std::vector<DrawingFolder*>& LiveFolders()
{
    static std::vector<DrawingFolder*> folders;
    return folders;
}

// "0001.png" for drawing `number` into `to`, as a signal handler may: without the C library.
void FileName(std::size_t number, char* to)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 || count < 4);
    int at = 0;
    while (count > 0) {
        to[at++] = digits[--count];
    }
    std::memcpy(to + at, ".png", 5);
}

std::string Problem(const std::string& path, const std::string& why)
{
    return "cannot write the screenshots to '" + path + "': " + why;
}

// A path's folder ("." when it has none) and its last name, a trailing slash left out.
void Split(std::string path, std::string* folder, std::string* name)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.find_last_of('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of an entry of the folder at `fd` other than "." and "..", or empty when it holds none.
std::string FirstEntry(int fd)
{
    const int copy = ::dup(fd);
    DIR* folder = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (folder == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        return "";
    }
    std::string found;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

mode_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

void DiscardDrawingFoldersAtExit()
{
    const std::vector<DrawingFolder*> folders = LiveFolders();
    for (DrawingFolder* folder : folders) {
        folder->Discard();
    }
}

DrawingFolder::~DrawingFolder()
{
    Discard();
}

bool DrawingFolder::Open(const std::string& path, std::string* error)
{
    path_ = path;
    if (path.empty() || path == "-") {
        *error = "--screenshots needs a folder to write the drawings to, not '" + path + "'";
        return false;
    }
    std::string folder;
    std::string name;
    Split(path, &folder, &name);
    if (name == "." || name == ".." || name.size() > NAME_MAX - 8) {
        *error = Problem(path, "give the folder by a name of its own, not '" + name + "'");
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            *error = Problem(path, "it is a file, not a folder");
            return false;
        }
        const int existing = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string entry = existing >= 0 ? FirstEntry(existing) : "";
        if (existing >= 0) {
            ::close(existing);
        }
        if (!entry.empty()) {
            *error = "--screenshots: the folder '" + path + "' holds '" + entry +
                     "' already: give a new or empty folder, so that it holds this run's drawings alone";
            return false;
        }
    } else if (errno != ENOENT) {
        *error = Problem(path, std::strerror(errno));
        return false;
    }
    parentFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd_ < 0) {
        *error = Problem(path, std::strerror(errno));
        return false;
    }
    std::snprintf(target_, sizeof target_, "%s", name.c_str());
    // Made and its cleanup registered in one step, so that no signal leaves it behind.
    EndingSignalsHeld held;
    std::string made = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        *error = Problem(path, std::strerror(errno));
        ::close(parentFd_);
        parentFd_ = -1;
        return false;
    }
    std::snprintf(name_, sizeof name_, "%s", made.substr(made.find_last_of('/') + 1).c_str());
    folderFd_ = ::openat(parentFd_, name_, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folderFd_ < 0) {
        *error = Problem(path, std::strerror(errno));
        ::rmdir(made.c_str());
        ::close(parentFd_);
        parentFd_ = -1;
        return false;
    }
    // A folder as mkdir would have made it, not mkdtemp's private one.
    ::fchmod(folderFd_, 0777 & ~Umask());
    signalSlot_ = AddSignalCleanup(RemoveAll, this);
    if (LiveFolders().empty()) {
        static const bool registered = std::atexit(DiscardDrawingFoldersAtExit) == 0;
        (void)registered;
    }
    LiveFolders().push_back(this);
    return true;
}

void DrawingFolder::Add(const Frame& frame)
{
    if (folderFd_ < 0 || !error_.empty()) {
        return;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    if (!EncodePng(frame, &bytes, &why)) {
        error_ = Problem(path_, why);
        return;
    }
    char name[32];
    FileName(count_ + 1, name);
    const int fd = ::openat(folderFd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error_ = Problem(path_, std::strerror(errno));
        return;
    }
    // Counted before the first byte: a signal's cleanup then takes the file with the others.
    count_ = count_ + 1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error_ = Problem(path_, std::strerror(written < 0 ? errno : ENOSPC));
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0 && error_.empty()) {
        error_ = Problem(path_, std::strerror(errno));
    }
}

void DrawingFolder::RemoveAll(void* context)
{
    auto* folder = static_cast<DrawingFolder*>(context);
    if (folder->folderFd_ < 0) {
        return;
    }
    char name[32];
    for (std::size_t number = folder->count_; number > 0; --number) {
        FileName(number, name);
        ::unlinkat(folder->folderFd_, name, 0);
    }
    ::unlinkat(folder->parentFd_, folder->name_, AT_REMOVEDIR);
}

bool DrawingFolder::Commit(std::string* error)
{
    if (folderFd_ < 0) {
        return true;
    }
    if (error_.empty()) {
        // DIR is no folder yet, or an empty one, which the rename replaces.
        if (::renameat(parentFd_, name_, parentFd_, target_) != 0) {
            error_ = Problem(path_, std::strerror(errno));
        } else {
            name_[0] = '\0';
        }
    }
    const bool done = error_.empty();
    if (!done) {
        *error = error_;
    }
    Discard();
    return done;
}

void DrawingFolder::Discard()
{
    if (folderFd_ >= 0) {
        RemoveSignalCleanup(signalSlot_);
        signalSlot_ = -1;
        if (name_[0] != '\0') {
            RemoveAll(this);
        }
        ::close(folderFd_);
        ::close(parentFd_);
        folderFd_ = parentFd_ = -1;
    }
    std::vector<DrawingFolder*>& live = LiveFolders();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

}  // namespace sim
